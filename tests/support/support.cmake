# The C++ tests' support (tests/support), for the unit tests, the end-to-end
# tests and the benchmark. Each includes this file; the first defines the libraries.
#   pictures  the pictures every test makes and decodes (pictures.h), the
#             transparency rule, the hostile pictures' table (hostile.h)
#   puzzle    the puzzle: the start, the win, a model of the rules, the two
#             winning games (puzzle.h); the standard library only
#   inputs    the input record emptied for a case (inputs.h);
#             with the layer's core (gfxheadless)
#   decodes   the layer's decodes counted (decodes.h), with the core
if(NOT TARGET pictures)
  find_package(JPEG REQUIRED)
  find_package(PNG REQUIRED)
  find_package(ZLIB REQUIRED)
  add_library(pictures STATIC ${CMAKE_CURRENT_LIST_DIR}/pictures.cpp ${CMAKE_CURRENT_LIST_DIR}/hostile.cpp)
  # The game's headers for the picture's and the cells' geometry (cells.h,
  # picture.h), and the rule for large JPEGs at a reduced scale (decode.h).
  target_include_directories(pictures PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_SOURCE_DIR}/src/gfx)
  target_link_libraries(pictures PRIVATE JPEG::JPEG PNG::PNG ZLIB::ZLIB)
  target_compile_definitions(pictures PRIVATE ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets"
    FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  add_library(puzzle STATIC ${CMAKE_CURRENT_LIST_DIR}/puzzle.cpp)
  target_include_directories(puzzle PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  add_library(decodes STATIC ${CMAKE_CURRENT_LIST_DIR}/decodes.cpp)
  target_include_directories(decodes PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_include_directories(decodes PRIVATE ${PROJECT_SOURCE_DIR}/src/gfx)
  # decodeimage's name for the linker (the Itanium C++ ABI's, as g++ and clang
  # on Linux write it): a wrong one fails the link (no __real_ of it).
  set(decodeimage _Z11decodeimagePKhmR5imageRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEExx)
  target_compile_definitions(decodes PRIVATE DECODEIMAGE="${decodeimage}")
  target_link_options(decodes INTERFACE -Wl,--wrap=${decodeimage})
  add_library(inputs STATIC ${CMAKE_CURRENT_LIST_DIR}/inputs.cpp)
  target_include_directories(inputs PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_include_directories(inputs PRIVATE ${PROJECT_SOURCE_DIR}/src/gfx)
endif()
