# Run by cpack (CPACK_INSTALL_SCRIPTS) while it stages a package, never by
# `cmake --install`: adds the files that belong to the .deb alone (the package's own
# changelog, its lintian overrides).
#
# From CPackConfig.cmake: CPACK_HOPSWAP_DEB_ONLY, triples of folder (relative to the
# prefix, or absolute), file, name to give it there; CPACK_PACKAGING_INSTALL_PREFIX.
# DESTDIR is the staging folder, which file(INSTALL) puts in front of an absolute
# destination.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(items ${CPACK_HOPSWAP_DEB_ONLY})
list(LENGTH items n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR j "${i} + 1")
  math(EXPR k "${i} + 2")
  list(GET items ${i} dir)
  list(GET items ${j} file)
  list(GET items ${k} name)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CPACK_PACKAGING_INSTALL_PREFIX}/${dir}")
  endif()
  file(INSTALL DESTINATION "${dir}" TYPE FILE FILES "${file}" RENAME "${name}")
endforeach()
