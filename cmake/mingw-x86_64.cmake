# CMake toolchain for the 64-bit Windows build: Debian's mingw-w64 cross compilers for x86-64.
# Float arithmetic is SSE2 by the architecture's own rules, and the Windows x64 calling
# convention keeps the stack 16-byte aligned, so neither needs a flag here.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QM_MINGW_TRIPLE x86_64-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
