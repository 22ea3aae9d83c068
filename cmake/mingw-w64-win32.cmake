# Cross-compiling Quillon.exe alone for 64-bit Windows, with the win32
# thread model: the program starts no thread (the system calls its console
# control handler on a thread of the system's own: src/run/run_stop.h), and
# this model links no threads library (winpthreads), so the exe imports
# only what it calls.
# For 32-bit Windows, mingw-w64-i686-win32.cmake sets the processor first.
if(NOT DEFINED QUILLON_MINGW_PROCESSOR)
  set(QUILLON_MINGW_PROCESSOR x86_64)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QUILLON_MINGW_PROCESSOR})
set(CMAKE_C_COMPILER ${QUILLON_MINGW_PROCESSOR}-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER ${QUILLON_MINGW_PROCESSOR}-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER ${QUILLON_MINGW_PROCESSOR}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLON_MINGW_PROCESSOR}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
