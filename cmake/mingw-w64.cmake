# Cross-compiling for 64-bit Windows with Debian's mingw-w64: the tests and
# their tools. The posix thread model: GoogleTest needs std::mutex, which the
# win32 model of GCC 12 lacks. Linked statically, it adds no DLL, but it
# brings winpthreads along; Quillon.exe itself is built by an inner build
# with mingw-w64-win32.cmake, which needs none.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
