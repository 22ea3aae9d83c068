# Cross-compiling for 32-bit Windows: the tests and their tools, as
# mingw-w64.cmake does for 64-bit Windows.
set(QUILLON_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
