# CMake toolchain for the 32-bit Windows build: Debian's mingw-w64 cross compilers for i686.
set(CMAKE_SYSTEM_PROCESSOR x86)  # matched by the top-level -msse2 -mfpmath=sse rule
set(QM_MINGW_TRIPLE i686-w64-mingw32)

# Hosts built with other compilers call us with a stack aligned to 4 bytes only; realign where
# SSE spills need 16. (GCC enables this for mingw with SSE already; stated here so it stays.)
set(CMAKE_C_FLAGS_INIT "-mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-mstackrealign")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
