# zipsorted.cmake: CPack's zip written again with its entries in name order (a CPack post-build
# script). CPack adds files in the order the file system lists them, which on ext4 follows a
# hash seeded per file system: the same files would make another zip on another machine. The
# entries keep their bytes, their modes and the time CPack gave them (SOURCE_DATE_EPOCH).
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  if(NOT zip MATCHES "\\.zip$")
    continue()
  endif()
  set(tmp "${zip}.sorted")
  file(REMOVE_RECURSE "${tmp}")
  file(ARCHIVE_EXTRACT INPUT "${zip}" DESTINATION "${tmp}")
  file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${tmp}" "${tmp}/*")
  list(SORT entries)
  file(REMOVE "${zip}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${zip}" --format=zip -- ${entries}
    WORKING_DIRECTORY "${tmp}" RESULT_VARIABLE failed)
  file(REMOVE_RECURSE "${tmp}")
  if(failed)
    message(FATAL_ERROR "cannot write ${zip} again in name order")
  endif()
endforeach()
