# Cross-building for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64-posix): the posix flavour of the compiler, whose C++
# runtime has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HOPSWAP_MINGW x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER ${HOPSWAP_MINGW}-gcc-posix)
find_program(CMAKE_CXX_COMPILER ${HOPSWAP_MINGW}-g++-posix)
find_program(CMAKE_RC_COMPILER ${HOPSWAP_MINGW}-windres)
if(NOT CMAKE_CXX_COMPILER OR NOT CMAKE_RC_COMPILER)
  message(FATAL_ERROR "no ${HOPSWAP_MINGW}-g++-posix or ${HOPSWAP_MINGW}-windres: "
                      "apt-get install g++-mingw-w64-x86-64-posix")
endif()

# Headers and libraries from the Windows side only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${HOPSWAP_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
