# page.cmake: writes the page (OUT) from web/index.html (IN) with the program
# written into it (JS: hopswap.js, built with its wasm inside, -sSINGLE_FILE):
# the page then loads in one request. The source's <script src="hopswap.js">
# and the wasm's preload go; the program goes at the end of the body, where it
# holds up nothing the page shows before it.
# Run by the build: cmake -DIN=... -DJS=... -DOUT=... -P page.cmake
file(READ "${IN}" page)
file(READ "${JS}" program)
foreach(tag "<script async src=\"hopswap.js\"></script>\n"
    "<link rel=\"preload\" href=\"hopswap.wasm\" as=\"fetch\" type=\"application/wasm\" crossorigin>\n")
  string(FIND "${page}" "${tag}" at)
  if(at LESS 0)
    message(FATAL_ERROR "page.cmake: ${IN} has no ${tag}")
  endif()
  string(REPLACE "${tag}" "" page "${page}")
endforeach()
string(FIND "${program}" "</script" bad)
if(NOT bad LESS 0)
  message(FATAL_ERROR "page.cmake: the program holds </script and cannot be written into the page")
endif()
string(REPLACE "</body>" "<script>${program}</script>\n</body>" page "${page}")
file(WRITE "${OUT}" "${page}")
