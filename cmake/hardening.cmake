# hardening.cmake: the cheap defences a distribution builds every program with, for every build
# of the game a player or a package makes. Included once by the top-level CMakeLists.txt.
#
# Linux: what Debian's `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` adds, and the two
# flags Debian 12's dpkg does not add yet (Debian 13's does): stack protector (strong), fortify
# source (in optimised builds: it needs the optimiser, and warns without it), stack clash
# protection, control-flow protection, format strings checked, full RELRO with immediate binding,
# PIE. Checked by tests/package_test.sh on the built and on the packaged program.
# Windows (mingw-w64): the stack protector, its runtime (libssp) linked statically like the rest
# (the driver adds -lssp; the program links -static), for the game and the picture libraries
# it links (HOPSWAP_LIBRARY_CFLAGS, for cmake/decoders.cmake). ASLR, DEP and the relocations
# are binutils' defaults there. Checked by tests/windows_pe_test.py.
# The page (Emscripten) runs in the browser's sandbox: none of these apply.
#
# The sanitizer and fuzz builds keep their own flags (their presets set HOPSWAP_HARDENING OFF):
# fortify source and AddressSanitizer check the same calls and get in each other's way.
option(HOPSWAP_HARDENING "Build with the stack protector, fortify source, RELRO and the rest" ON)
if(NOT HOPSWAP_HARDENING OR EMSCRIPTEN)
  return()
endif()

if(WIN32)
  add_compile_options(-fstack-protector-strong)
  add_link_options(-fstack-protector-strong)
  set(HOPSWAP_LIBRARY_CFLAGS -fstack-protector-strong)
  return()
endif()

add_compile_options(-fstack-protector-strong -fstack-clash-protection -Werror=format-security)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  add_compile_options(-fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  add_compile_options(-mbranch-protection=standard)
endif()
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now)
# PIE: every executable compiled -fPIE and linked -pie (Debian's compilers do it by default,
# others may not).
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
