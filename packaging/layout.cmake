# Where installing puts Hop Swap under the install prefix: Debian's places for a game
# (the program in games/, its data in share/games/<name>), the same for a .deb
# (prefix /usr) and for `cmake --install` with any other prefix. Included by the
# top-level CMakeLists.txt before any target, after GNUInstallDirs.
#
#   HOPSWAP_INSTALL_BINDIR       the program's folder                 (games)
#   HOPSWAP_INSTALL_IMAGESDIR    the three pictures' folder           (share/games/hopswap)
#   HOPSWAP_IMAGES_FROM_PROGRAM  the pictures' folder seen from the program's folder
#                                (../share/games/hopswap), so an installed program can
#                                tell where its pictures are
#   HOPSWAP_LOCALE_FROM_PROGRAM  the translations' folder (CMAKE_INSTALL_LOCALEDIR,
#                                share/locale) seen from the program's (../share/locale)

set(HOPSWAP_INSTALL_BINDIR "games" CACHE STRING
  "Folder the program is installed in (relative to the install prefix, or absolute)")
set(HOPSWAP_INSTALL_IMAGESDIR "${CMAKE_INSTALL_DATADIR}/games/hopswap" CACHE STRING
  "Folder the game's pictures are installed in (relative to the install prefix, or absolute)")

# Relative folders stay relative to each other whatever prefix the install uses
# (CPack changes it); an absolute one is taken with the configured prefix. Kept in
# the cache (read-only) so scripts and tests of the build tree can read them.
foreach(_what IMAGES:HOPSWAP_INSTALL_IMAGESDIR LOCALE:CMAKE_INSTALL_LOCALEDIR)
  string(REPLACE ":" ";" _what "${_what}")
  list(GET _what 0 _name)
  list(GET _what 1 _var)
  set(_bin "${HOPSWAP_INSTALL_BINDIR}")
  set(_dir "${${_var}}")
  if(IS_ABSOLUTE "${_bin}" OR IS_ABSOLUTE "${_dir}")
    cmake_path(ABSOLUTE_PATH _bin BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
    cmake_path(ABSOLUTE_PATH _dir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
  endif()
  cmake_path(RELATIVE_PATH _dir BASE_DIRECTORY "${_bin}" OUTPUT_VARIABLE _rel)
  if(_rel STREQUAL "")
    set(_rel ".")
  endif()
  set(HOPSWAP_${_name}_FROM_PROGRAM "${_rel}" CACHE INTERNAL
    "The ${_name} install folder relative to the program's install folder" FORCE)
endforeach()
unset(_what)
unset(_name)
unset(_var)
unset(_bin)
unset(_dir)
unset(_rel)
