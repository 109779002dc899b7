# page.cmake: writes the page (OUT) from web/index.html (IN) with the program's
# script written into it (JS: hopswap.js) in place of the source's <script
# src="hopswap.js">, at the end of the body, where it holds up nothing the page
# shows before it. The program's wasm (WASM) stays a file of its own beside the
# page, which the page's first script asks for and compiles while it comes
# (WebAssembly.compileStreaming), under a name with the first 16 hex digits of
# its SHA-256 (@WASMHASH@), so that no cache serves a new page an old wasm; the
# program takes the compiled module (Module.instantiateWasm). Last, the page's
# content security policy goes in, first in its head (after the charset): its
# inline scripts and style by hash, each a SHA-256 of the page as written
# (docs/web.md says what the policy allows, and why).
# The page's texts in each language (WORDS, from po/page.py; none: English
# only) go in at @PAGEWORDS@.
# Run by the build: cmake -DIN=... -DJS=... -DWASM=... -DOUT=... [-DWORDS=...]
# -P page.cmake (the wasm goes beside OUT).
cmake_minimum_required(VERSION 3.25)

# The base64 form of a hash given in hex (CMake gives hashes in hex only).
function(hexbase64 hex out)
  set(digits "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" n)
  set(b64 "")
  set(at 0)
  while(at LESS n)
    math(EXPR left "${n} - ${at}")
    if(left GREATER 6)
      set(left 6)
    endif()
    string(SUBSTRING "${hex}" ${at} ${left} group)
    math(EXPR pad "(6 - ${left}) / 2") # bytes missing from the group of three
    math(EXPR v "0x${group} << (8 * ${pad})")
    foreach(shift 18 12 6 0)
      math(EXPR d "(${v} >> ${shift}) & 63")
      string(SUBSTRING "${digits}" ${d} 1 c)
      string(APPEND b64 "${c}")
    endforeach()
    if(pad GREATER 0)
      string(LENGTH "${b64}" len)
      math(EXPR len "${len} - ${pad}")
      string(SUBSTRING "${b64}" 0 ${len} b64)
      foreach(i RANGE 1 ${pad})
        string(APPEND b64 "=")
      endforeach()
    endif()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${b64}" PARENT_SCOPE)
endfunction()

# The CSP sources of the page's inline elements of that kind (script, style):
# 'sha256-...' for the text of each <TAG>...</TAG>, in the order they come.
function(inlinehashes page tag out)
  set(list "")
  set(rest "${page}")
  while(TRUE)
    string(FIND "${rest}" "<${tag}>" at)
    if(at LESS 0)
      break()
    endif()
    string(LENGTH "<${tag}>" n)
    math(EXPR at "${at} + ${n}")
    string(SUBSTRING "${rest}" ${at} -1 rest)
    string(FIND "${rest}" "</${tag}>" end)
    if(end LESS 0)
      message(FATAL_ERROR "page.cmake: a <${tag}> without its </${tag}>")
    endif()
    string(SUBSTRING "${rest}" 0 ${end} text)
    string(SHA256 hex "${text}")
    hexbase64(${hex} b64)
    string(APPEND list " 'sha256-${b64}'")
    string(SUBSTRING "${rest}" ${end} -1 rest)
  endwhile()
  set(${out} "${list}" PARENT_SCOPE)
endfunction()
# Replaces text the page must hold (or the build stops) with another.
function(replaceinpage text with)
  string(FIND "${page}" "${text}" at)
  if(at LESS 0)
    message(FATAL_ERROR "page.cmake: ${IN} has no ${text}")
  endif()
  string(REPLACE "${text}" "${with}" page "${page}")
  set(page "${page}" PARENT_SCOPE)
endfunction()

file(READ "${IN}" page)
file(READ "${JS}" program)
replaceinpage("<script async src=\"hopswap.js\"></script>\n" "")
string(FIND "${program}" "</script" bad)
if(NOT bad LESS 0)
  message(FATAL_ERROR "page.cmake: the program holds </script and cannot be written into the page")
endif()
file(SHA256 "${WASM}" hash)
string(SUBSTRING "${hash}" 0 16 hash)
replaceinpage("@WASMHASH@" "${hash}")
if(WORDS)
  file(READ "${WORDS}" words)
else()
  set(words "{\"languages\": [], \"texts\": {}}")
endif()
string(FIND "${words}" "</" bad)
if(NOT bad LESS 0)
  message(FATAL_ERROR "page.cmake: ${WORDS} holds </ and cannot be written into the page")
endif()
replaceinpage("@PAGEWORDS@" "${words}")
# The wasm beside the page, as hopswap.wasm, a plain file (not executable).
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(COPY_FILE "${WASM}" "${dir}/hopswap.wasm")
file(CHMOD "${dir}/hopswap.wasm" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
string(REPLACE "</body>" "<script>${program}</script>\n</body>" page "${page}")
string(REGEX MATCH "<(script|style) [^>]*>" attributed "${page}")
if(attributed)
  message(FATAL_ERROR "page.cmake: ${attributed}: the policy names inline scripts and styles by hash, written as plain <script> and <style>")
endif()
inlinehashes("${page}" script scripts)
inlinehashes("${page}" style styles)
set(policy "default-src 'none'; script-src${scripts} 'wasm-unsafe-eval'; style-src${styles}; img-src 'self'; connect-src 'self'; manifest-src 'self'; worker-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'")
set(charset "<meta charset=\"utf-8\">\n")
replaceinpage("${charset}" "${charset}<meta http-equiv=\"Content-Security-Policy\" content=\"${policy}\">\n")
file(WRITE "${OUT}" "${page}")
