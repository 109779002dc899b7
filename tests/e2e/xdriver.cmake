# xdriver: the X driver shared by the end-to-end tests (tests/e2e) and the benchmark
# (bench/). Each includes this file; the first defines the library. Its pictures
# are the tests' own (tests/support).
include(${CMAKE_CURRENT_LIST_DIR}/../support/support.cmake)
if(NOT TARGET xdriver)
  find_package(X11 REQUIRED)
  if(NOT TARGET X11::Xtst)
    message(FATAL_ERROR "libXtst (XTest) not found: install libxtst-dev")
  endif()
  add_library(xdriver STATIC ${CMAKE_CURRENT_LIST_DIR}/xdriver.cpp)
  target_include_directories(xdriver PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(xdriver PUBLIC X11::X11 X11::Xtst pictures)
endif()
