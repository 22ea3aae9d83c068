# Cross-compiling Quillon.exe alone for 32-bit Windows, as
# mingw-w64-win32.cmake does for 64-bit Windows.
set(QUILLON_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-win32.cmake)
