# What the two Windows toolchains share (mingw-i686.cmake, mingw-x86_64.cmake): Debian's
# mingw-w64 cross compilers for QM_MINGW_TRIPLE, set by the including file.
#
# Thread model: win32 for what we ship. The plug-in creates no threads and takes no locks, and
# this model's runtime needs no winpthread at all, so with the static runtime below the DLL and
# the host import nothing but Windows' own DLLs (KERNEL32, USER32, GDI32, OLE32, msvcrt). The
# posix model would link winpthread into the DLL, whose thread-exit callbacks outlive a plug-in
# that a host unloads. Its only use here is the Wine test build (QM_MINGW_THREADS=posix), since
# GoogleTest needs std::mutex, which GCC 12's win32 model lacks.
set(CMAKE_SYSTEM_NAME Windows)

if(NOT DEFINED QM_MINGW_THREADS)
  set(QM_MINGW_THREADS win32)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QM_MINGW_THREADS)

set(_qm_suffix ${QM_MINGW_THREADS})
find_program(CMAKE_C_COMPILER NAMES ${QM_MINGW_TRIPLE}-gcc-${_qm_suffix} REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QM_MINGW_TRIPLE}-g++-${_qm_suffix} REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QM_MINGW_TRIPLE}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${QM_MINGW_TRIPLE}-gcc-ar-${_qm_suffix} ${QM_MINGW_TRIPLE}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${QM_MINGW_TRIPLE}-gcc-ranlib-${_qm_suffix}
             ${QM_MINGW_TRIPLE}-ranlib REQUIRED)
find_program(QM_MINGW_OBJDUMP NAMES ${QM_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${QM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static libgcc and libstdc++: no compiler runtime DLL has to travel with the binaries.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()

# Cross-built programs run under Wine (try_run, add_test with a crosscompiling emulator).
find_program(QM_WINE NAMES wine)
if(QM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QM_WINE})
endif()
