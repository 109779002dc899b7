# Run by `cmake --install` and by CPack, at install time: writes the desktop entry
# with Path= set to the folder the game's images go to under the prefix in force
# *now* (cmake --install --prefix ..., or CPack's packaging prefix), not the one
# the build was configured with.
#
# Set by the install(CODE) that includes this file:
#   HOPSWAP_DESKTOP_IN   the template, HOPSWAP_DESKTOP_NAME   the file name to install
#   HOPSWAP_APP_ID       the application id (also the icon name)
#   HOPSWAP_DATADIR      CMAKE_INSTALL_DATADIR as configured (relative or absolute)
#   HOPSWAP_SCRATCH      a folder of the build tree for the generated file

if(IS_ABSOLUTE "${HOPSWAP_DATADIR}")
  set(datadir "${HOPSWAP_DATADIR}")
else()
  set(datadir "${CMAKE_INSTALL_PREFIX}/${HOPSWAP_DATADIR}")
endif()
set(HOPSWAP_PKGDATADIR "${datadir}/hopswap")

# One file per destination, so two installs to different prefixes never share it.
string(MD5 key "$ENV{DESTDIR}|${HOPSWAP_PKGDATADIR}")
set(out "${HOPSWAP_SCRATCH}/${key}/${HOPSWAP_DESKTOP_NAME}")
configure_file("${HOPSWAP_DESKTOP_IN}" "${out}" @ONLY)

# file(INSTALL) puts $ENV{DESTDIR} in front, and lists the file in the install manifest.
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${out}")
