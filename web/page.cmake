# page.cmake: writes the page (OUT) from web/index.html (IN) with the program
# written into it (JS: hopswap.js, built with its wasm inside, -sSINGLE_FILE):
# the page then loads in one request. The source's <script src="hopswap.js">
# and the wasm's preload go; the program goes at the end of the body, where it
# holds up nothing the page shows before it. Its wasm (base64) goes to the top
# of the body instead, where the page begins compiling it, off its thread,
# while the rest is parsed; the program takes the compiled module
# (Module.instantiateWasm), where it would fetch its wasm from a data: URL.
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
set(prefix "wasmBinaryFile=\"data:application/octet-stream;base64,")
string(FIND "${program}" "${prefix}" at)
if(at LESS 0)
  message(FATAL_ERROR "page.cmake: ${JS} holds no wasm written in base64")
endif()
string(LENGTH "${prefix}" n)
math(EXPR from "${at} + ${n}")
string(SUBSTRING "${program}" ${from} -1 rest)
string(FIND "${rest}" "\"" end)
string(SUBSTRING "${rest}" 0 ${end} wasm)
string(SUBSTRING "${rest}" ${end} -1 rest)
string(SUBSTRING "${program}" 0 ${from} head)
set(program "${head}${rest}")
set(mark "<script>/* the program's wasm */</script>\n")
string(FIND "${page}" "${mark}" at)
if(at LESS 0)
  message(FATAL_ERROR "page.cmake: ${IN} has no ${mark}")
endif()
string(REPLACE "${mark}" "<script>Module.compile(\"${wasm}\")</script>\n" page "${page}")
string(REPLACE "</body>" "<script>${program}</script>\n</body>" page "${page}")
file(WRITE "${OUT}" "${page}")
