# Run by `cmake --install` and by CPack, at install time: writes the desktop entry
# with Exec= and Path= naming the program and the folder the game's images go to
# under the prefix in force *now* (cmake --install --prefix ..., or CPack's
# packaging prefix), not the one the build was configured with. Exec= names the
# program by its full path: the games folder is not on every desktop's PATH, and
# never for a prefix such as ~/.local.
#
# Set by the install(CODE) that includes this file:
#   HOPSWAP_DESKTOP_IN   the template, HOPSWAP_DESKTOP_NAME   the file name to install
#   HOPSWAP_APP_ID       the application id (also the icon name)
#   HOPSWAP_DATADIR      CMAKE_INSTALL_DATADIR as configured      (relative or absolute)
#   HOPSWAP_BINDIR       HOPSWAP_INSTALL_BINDIR as configured     (relative or absolute)
#   HOPSWAP_IMAGESDIR    HOPSWAP_INSTALL_IMAGESDIR as configured  (relative or absolute)
#   HOPSWAP_SCRATCH      a folder of the build tree for the generated file

foreach(dir DATADIR BINDIR IMAGESDIR)
  set(path "${HOPSWAP_${dir}}")
  if(NOT IS_ABSOLUTE "${path}")
    set(path "${CMAKE_INSTALL_PREFIX}/${path}")
  endif()
  cmake_path(NORMAL_PATH path)
  string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
  set(abs_${dir} "${path}")
endforeach()
# Values of the desktop entry format: in a string a backslash is written twice; in
# Exec= a percent sign too, and a path with anything but plain characters goes in
# double quotes, inside which " ` $ and \ take a backslash (before the string's own).
set(prog "${abs_BINDIR}/hopswap")
string(REPLACE "%" "%%" prog "${prog}")
if(NOT prog MATCHES "^[A-Za-z0-9/._+%,:=@-]+$")
  string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" prog "${prog}")
  set(prog "\"${prog}\"")
endif()
string(REPLACE "\\" "\\\\" HOPSWAP_PROGRAM "${prog}")
string(REPLACE "\\" "\\\\" HOPSWAP_PKGDATADIR "${abs_IMAGESDIR}")

# One file per destination, so two installs to different prefixes never share it.
string(MD5 key "$ENV{DESTDIR}|${HOPSWAP_PKGDATADIR}|${HOPSWAP_PROGRAM}")
set(out "${HOPSWAP_SCRATCH}/${key}/${HOPSWAP_DESKTOP_NAME}")
configure_file("${HOPSWAP_DESKTOP_IN}" "${out}" @ONLY)

# file(INSTALL) puts $ENV{DESTDIR} in front, and lists the file in the install manifest.
file(INSTALL DESTINATION "${abs_DATADIR}/applications" TYPE FILE FILES "${out}")
