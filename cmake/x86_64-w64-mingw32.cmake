# Cross build for win32-x64 with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix:
# POSIX threads, so std::thread and std::mutex work) (scripts/steps/prebuild-cross.sh).
# OMBRIX_CROSS_ROOT names the directory where the libraries the module links
# were built from Debian's source packages (scripts/steps/build-cross-libraries.sh):
# Debian ships no Windows builds of them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP x86_64-w64-mingw32-strip CACHE FILEPATH "")
set(CMAKE_DLLTOOL x86_64-w64-mingw32-dlltool CACHE FILEPATH "")

# Win64 keeps its stack 16-byte aligned, and GCC still spills 32-byte AVX
# values (simdjson's and libsodium's AVX2 kernels) with aligned moves there:
# the assembler turns every aligned vector move into an unaligned one.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OMBRIX_CROSS_ROOT)
if(NOT OMBRIX_CROSS_ROOT)
  message(FATAL_ERROR "Set OMBRIX_CROSS_ROOT to the libraries built for Windows (scripts/steps/prebuild-cross.sh)")
endif()

# Headers and libraries only from the Windows side: the libraries built for
# it and mingw-w64's own root, never the host's /usr. Programs (node, for the
# npm package directories) are the host's.
set(CMAKE_FIND_ROOT_PATH ${OMBRIX_CROSS_ROOT} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
