# The C++ tests' support (tests/support), for the unit tests, the end-to-end
# tests and the benchmark. Each includes this file; the first defines the libraries.
#   pictures  the pictures every test makes and decodes (pictures.h), the
#             transparency rule, the hostile pictures' table (hostile.h)
#   puzzle    the puzzle: the start, the win, a model of the rules, the two
#             winning games (puzzle.h); the standard library only
if(NOT TARGET pictures)
  find_package(JPEG REQUIRED)
  find_package(PNG REQUIRED)
  find_package(ZLIB REQUIRED)
  add_library(pictures STATIC ${CMAKE_CURRENT_LIST_DIR}/pictures.cpp ${CMAKE_CURRENT_LIST_DIR}/hostile.cpp)
  target_include_directories(pictures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  # The rule for large JPEGs at a reduced scale, and its tolerances (backend.h).
  target_include_directories(pictures PRIVATE ${PROJECT_SOURCE_DIR}/src/gfx)
  target_link_libraries(pictures PRIVATE JPEG::JPEG PNG::PNG ZLIB::ZLIB)
  target_compile_definitions(pictures PRIVATE ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets"
    FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  add_library(puzzle STATIC ${CMAKE_CURRENT_LIST_DIR}/puzzle.cpp)
  target_include_directories(puzzle PUBLIC ${CMAKE_CURRENT_LIST_DIR})
endif()
