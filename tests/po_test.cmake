# po_test.cmake: the catalogues agree with the code. The template made anew from
# the code (po/template.cmake) has no text that po/hopswap.pot lacks, nor the
# manual page one that po/man/hopswap-man.pot lacks; and every language of
# po/LINGUAS has each of them translated (none missing, none fuzzy), its formats'
# directives as the English has them (msgfmt --check).
#
#   cmake -DSOURCE=tree -DWORK=folder "-DCODE=src/a.cpp;..." -DPYTHON=python3 -P tests/po_test.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DOUT=${WORK}/fresh.pot
    -DWORK=${WORK}/made "-DCODE=${CODE}" -DVERSION=0 -DPYTHON=${PYTHON}
    -DMANOUT=${WORK}/fresh-man.pot -P ${SOURCE}/po/template.cmake
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "po_test: the template could not be made:\n${err}")
endif()

set(failed "")
# Fails, with msgcmp's words, when def lacks a text of ref.
function(covers def ref what)
  execute_process(COMMAND msgcmp ${ARGN} ${def} ${ref} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    set(failed "${failed}\n${what}:\n${err}" PARENT_SCOPE)
  endif()
endfunction()
covers(${SOURCE}/po/hopswap.pot ${WORK}/fresh.pot
  "po/hopswap.pot lacks texts of the code (cmake --build BUILD --target pot)" --use-untranslated)
covers(${SOURCE}/po/man/hopswap-man.pot ${WORK}/fresh-man.pot
  "po/man/hopswap-man.pot lacks texts of the manual page (cmake --build BUILD --target pot)"
  --use-untranslated)
file(STRINGS ${SOURCE}/po/LINGUAS langs REGEX "^[^#]")
foreach(lang ${langs})
  covers(${SOURCE}/po/${lang}.po ${SOURCE}/po/hopswap.pot "po/${lang}.po is not complete")
  covers(${SOURCE}/po/man/${lang}.po ${SOURCE}/po/man/hopswap-man.pot
    "po/man/${lang}.po is not complete")
  foreach(po ${SOURCE}/po/${lang}.po ${SOURCE}/po/man/${lang}.po)
    execute_process(COMMAND msgfmt --check -o /dev/null ${po} RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      string(APPEND failed "\nmsgfmt --check ${po}:\n${err}")
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "po_test: FAIL${failed}")
endif()
list(LENGTH langs n)
message(STATUS "po_test: the templates hold every text of the code and the manual page; ${n} languages translate all of them")
