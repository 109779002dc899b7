# sw.cmake: writes the page's service worker (OUT) from its template (IN):
# SHELL, the files it keeps (FILES, separated by '|', in DIR), and BUILD, the
# name of the build, the first 16 hex digits of a SHA-256 over those files and
# over the template itself.
# Run by the build: cmake -DIN=... -DOUT=... -DDIR=... -DFILES=a|b -P sw.cmake
string(REPLACE "|" ";" files "${FILES}")
file(SHA256 "${IN}" all)
foreach(f IN LISTS files)
  file(SHA256 "${DIR}/${f}" h)
  string(APPEND all "${h}")
endforeach()
string(SHA256 build "${all}")
string(SUBSTRING "${build}" 0 16 BUILD)
list(TRANSFORM files PREPEND "'")
list(TRANSFORM files APPEND "'")
list(JOIN files ", " SHELL)
set(SHELL "[${SHELL}]")
configure_file("${IN}" "${OUT}" @ONLY)
