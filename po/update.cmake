# update.cmake: every catalogue brought up to date with its template: the
# game's (<lang>.po, from hopswap.pot) and the manual page's (man/<lang>.po).
# New texts come in untranslated, changed ones marked fuzzy, as msgmerge and
# po4a do it.
#
#   cmake -DPODIR=po -P po/update.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${PODIR}/LINGUAS" langs REGEX "^[^#]")
foreach(lang ${langs})
  execute_process(COMMAND msgmerge --quiet --update --backup=none --previous
    "${PODIR}/${lang}.po" "${PODIR}/hopswap.pot" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "update.cmake: msgmerge of ${lang}.po failed")
  endif()
  if(EXISTS "${PODIR}/man/${lang}.po")
    execute_process(COMMAND msgmerge --quiet --update --backup=none --previous
      "${PODIR}/man/${lang}.po" "${PODIR}/man/hopswap-man.pot" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "update.cmake: msgmerge of man/${lang}.po failed")
    endif()
  endif()
endforeach()
