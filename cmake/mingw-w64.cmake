# Cross-compiling for 64-bit Windows with Debian's mingw-w64: the tests and
# their tools. The posix thread model: GoogleTest needs std::mutex, which the
# win32 model of GCC 12 lacks. Linked statically, it adds no DLL, but it
# brings winpthreads along; Quillon.exe itself is built by an inner build
# with mingw-w64-win32.cmake, which needs none.
# For 32-bit Windows, mingw-w64-i686.cmake sets the processor first.
if(NOT DEFINED QUILLON_MINGW_PROCESSOR)
  set(QUILLON_MINGW_PROCESSOR x86_64)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QUILLON_MINGW_PROCESSOR})
set(CMAKE_C_COMPILER ${QUILLON_MINGW_PROCESSOR}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLON_MINGW_PROCESSOR}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLON_MINGW_PROCESSOR}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLON_MINGW_PROCESSOR}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
