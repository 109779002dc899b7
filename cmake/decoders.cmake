# decoders.cmake: libjpeg-turbo, libpng and zlib for the builds that have no
# Debian package of them for their platform (the page and the Windows program):
# scripts/decoders.sh builds them from Debian's sources of the versions the
# desktop links, at configure time, into HOPSWAP_DECODERS_DIR (kept between
# builds and shared by the presets); here they become the targets JPEG::JPEG,
# PNG::PNG and ZLIB::ZLIB, as find_package makes them on the desktop.
# Included by the top-level CMakeLists.txt, after hardening.cmake.
set(HOPSWAP_DECODERS_DIR ${PROJECT_SOURCE_DIR}/build-decoders CACHE PATH
  "Where scripts/decoders.sh keeps the picture libraries' sources and builds")
if(EMSCRIPTEN)
  set(decoders web)
else()
  set(decoders windows)
endif()
list(JOIN HOPSWAP_LIBRARY_CFLAGS " " flags)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "HOPSWAP_LIBRARY_CFLAGS=${flags}"
    ${PROJECT_SOURCE_DIR}/scripts/decoders.sh ${decoders} ${HOPSWAP_DECODERS_DIR}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "scripts/decoders.sh ${decoders} failed (above)")
endif()
set(prefix ${HOPSWAP_DECODERS_DIR}/${decoders})
foreach(lib JPEG:jpeg PNG:png ZLIB:z)
  string(REPLACE ":" ";" pair ${lib})
  list(GET pair 0 name)
  list(GET pair 1 file)
  add_library(${name}::${name} STATIC IMPORTED)
  set_target_properties(${name}::${name} PROPERTIES
    IMPORTED_LOCATION ${prefix}/lib/lib${file}.a
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
endforeach()
set_target_properties(PNG::PNG PROPERTIES INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
