# manpage.cmake: the manual page in one language (po4a, from its catalogue:
# every text translated, or it stops), written to OUT, compressed beside it as
# OUT.gz (gzip -9n, as Debian wants it).
# Run by the build: cmake -DMASTER=docs/hopswap.6 -DPO=po/man/pl.po -DOUT=... -P manpage.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND po4a-translate --format man --master "${MASTER}" --master-charset UTF-8
    --po "${PO}" --localized "${OUT}" --localized-charset UTF-8 --keep 100
  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0 OR NOT EXISTS "${OUT}")
  message(FATAL_ERROR "manpage.cmake: po4a-translate of ${PO} failed (is every text translated?):\n${log}")
endif()
# po4a writes every hyphen of the page as a minus sign (\-), the date's in the
# title line too, which the formatters then cannot read as a date.
file(READ "${OUT}" page)
string(REGEX MATCH "\n\\.TH [^\n]*" title "${page}")
string(REPLACE "\\-" "-" fixed "${title}")
string(REPLACE "${title}" "${fixed}" page "${page}")
file(WRITE "${OUT}" "${page}")
execute_process(COMMAND gzip -9nf "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "manpage.cmake: gzip ${OUT} failed")
endif()
