#!/usr/bin/python3
# msisummary.py: writes an MSI's package code, and its times, into its summary information.
"""msisummary.py MSI PACKAGE_CODE [EPOCH]

wixl (msitools 0.101) gives every MSI a random package code and the time it was made;
this sets the package code given ({...}) and, with EPOCH (seconds since 1970, as in
SOURCE_DATE_EPOCH), the created and last-saved times, through libmsi, the library wixl
writes with (Debian: gir1.2-libmsi-1.0 and python3-gi).
"""
import sys

import gi

gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi  # noqa: E402

if len(sys.argv) not in (3, 4):
    sys.exit(__doc__)
path, code = sys.argv[1], sys.argv[2]
db = Libmsi.Database.new(path, Libmsi.DbFlags.TRANSACT, None)
info = Libmsi.SummaryInfo.new(db, 3)
info.set_string(Libmsi.Property.UUID, code)
if len(sys.argv) == 4:
    # FILETIME: 100 ns steps since 1601-01-01.
    filetime = (int(sys.argv[3]) + 11644473600) * 10**7
    info.set_filetime(Libmsi.Property.CREATED_TM, filetime)
    info.set_filetime(Libmsi.Property.LASTSAVED_TM, filetime)
info.persist()
db.commit()
