# template.cmake: the template of the game's texts (hopswap.pot) made from the
# files that hold them, and the manual page's (man/hopswap-man.pot).
#
#   cmake -DSOURCE=tree -DOUT=file.pot -DWORK=folder "-DCODE=src/a.cpp;..." \
#         -DVERSION=1.0.0 -DPYTHON=python3 [-DMANOUT=file.pot] -P po/template.cmake
#
# Run from the tree (the references are to its files). The keywords are the
# ones src/gfx/words.h defines; a comment that starts TRANSLATORS: above a
# text goes to the translators with it.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE rc
    ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "template.cmake: ${cmd} failed:\n${err}")
  endif()
endfunction()

set(common --from-code=UTF-8 --add-comments=TRANSLATORS --package-name=hopswap
  --package-version=${VERSION} --msgid-bugs-address=hopswap@hopswap.invalid --sort-by-file)
run(xgettext ${common} --language=C++ --keyword=_ --keyword=N_ --keyword=translate
  --keyword=translateplural:1,2 --keyword=translatecontext:1c,2 -o "${WORK}/code.pot" ${CODE})
# The desktop entry: its name is the game's, in every language.
run(xgettext ${common} --language=Desktop --keyword= --keyword=GenericName --keyword=Comment
  --keyword=Keywords -o "${WORK}/desktop.pot" packaging/io.github.hopswap.HopSwap.desktop.in)
run(xgettext ${common} --its=/usr/share/gettext/its/metainfo.its -o "${WORK}/metainfo.pot"
  packaging/io.github.hopswap.HopSwap.metainfo.xml.in)
run(${PYTHON} po/page.py extract web/index.html web/manifest.webmanifest "${WORK}/page.pot")
# In the order a translator meets them: the game, the page, the desktop's files.
run(msgcat --use-first -o "${WORK}/all.pot" "${WORK}/code.pot" "${WORK}/page.pot"
  "${WORK}/desktop.pot" "${WORK}/metainfo.pot")
# A template says charset=UTF-8, as its catalogues are written.
file(READ "${WORK}/all.pot" pot)
string(REPLACE "charset=CHARSET" "charset=UTF-8" pot "${pot}")
file(WRITE "${OUT}" "${pot}")

if(MANOUT)
  file(REMOVE "${MANOUT}")
  run(po4a-updatepo --format man --master docs/hopswap.6 --master-charset UTF-8
    --copyright-holder "Hop Swap developers" --package-name hopswap
    --package-version ${VERSION} --msgid-bugs-address hopswap@hopswap.invalid
    --po "${MANOUT}")
endif()
