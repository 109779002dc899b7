# pictures: the pictures every test makes and decodes (pictures.h), for the unit
# tests, the end-to-end tests and the benchmark. Each includes this file; the
# first defines the library.
if(NOT TARGET pictures)
  find_package(JPEG REQUIRED)
  find_package(PNG REQUIRED)
  find_package(ZLIB REQUIRED)
  add_library(pictures STATIC ${CMAKE_CURRENT_LIST_DIR}/pictures.cpp)
  target_include_directories(pictures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(pictures PRIVATE JPEG::JPEG PNG::PNG ZLIB::ZLIB)
  target_compile_definitions(pictures PRIVATE ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")
endif()
