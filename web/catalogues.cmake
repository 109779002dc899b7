# catalogues.cmake: writes the C++ source (OUT) that holds each built catalogue
# (FILES, '|' between them, named NAMES) for the page's program
# (src/gfx/web/catalogues.h).
# Run by the build: cmake -DOUT=... "-DNAMES=pl|pt_BR" "-DFILES=a.mo|b.mo" -P catalogues.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" names "${NAMES}")
string(REPLACE "|" ";" files "${FILES}")
set(out "// Written by web/catalogues.cmake from the build's catalogues.\n#include \"catalogues.h\"\n\nnamespace {\n")
set(table "")
set(i 0)
foreach(name file IN ZIP_LISTS names files)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR size "${n} / 2")
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND out "const unsigned char c${i}[] = {\n    ${bytes}\n};\n")
  string(APPEND table "    {\"${name}\", c${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND out "} // namespace\n\nconst builtcatalogue builtcatalogues[] = {\n${table}    {nullptr, nullptr, 0},\n};\nconst int builtcount = ${i};\n")
file(WRITE "${OUT}.new" "${out}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
