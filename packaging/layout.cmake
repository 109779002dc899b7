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

set(HOPSWAP_INSTALL_BINDIR "games" CACHE STRING
  "Folder the program is installed in (relative to the install prefix, or absolute)")
set(HOPSWAP_INSTALL_IMAGESDIR "${CMAKE_INSTALL_DATADIR}/games/hopswap" CACHE STRING
  "Folder the game's pictures are installed in (relative to the install prefix, or absolute)")

# Relative folders stay relative to each other whatever prefix the install uses
# (CPack changes it); an absolute one is taken with the configured prefix.
set(_bin "${HOPSWAP_INSTALL_BINDIR}")
set(_img "${HOPSWAP_INSTALL_IMAGESDIR}")
if(IS_ABSOLUTE "${_bin}" OR IS_ABSOLUTE "${_img}")
  cmake_path(ABSOLUTE_PATH _bin BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
  cmake_path(ABSOLUTE_PATH _img BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
endif()
cmake_path(RELATIVE_PATH _img BASE_DIRECTORY "${_bin}" OUTPUT_VARIABLE HOPSWAP_IMAGES_FROM_PROGRAM)
if(HOPSWAP_IMAGES_FROM_PROGRAM STREQUAL "")
  set(HOPSWAP_IMAGES_FROM_PROGRAM ".")
endif()
# Kept in the cache (read-only) so scripts and tests of the build tree can read it.
set(HOPSWAP_IMAGES_FROM_PROGRAM "${HOPSWAP_IMAGES_FROM_PROGRAM}" CACHE INTERNAL
  "The pictures' install folder relative to the program's install folder")
unset(_bin)
unset(_img)
