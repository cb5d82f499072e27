# Cross build for linux-arm64 (glibc) with Debian's g++-aarch64-linux-gnu
# (scripts/steps/prebuild-cross.sh). OMBRIX_CROSS_ROOT names the directory where
# Debian's arm64 packages of the libraries the module links
# (scripts/steps/cross-platform.sh lists them) are unpacked; unpacked, not
# installed, because installing an arm64 package pulls the arm64 libc, which
# must move in lockstep with the host's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_AR aarch64-linux-gnu-ar CACHE FILEPATH "")
set(CMAKE_RANLIB aarch64-linux-gnu-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP aarch64-linux-gnu-strip CACHE FILEPATH "")

# try_compile projects see the same root.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OMBRIX_CROSS_ROOT)
if(NOT OMBRIX_CROSS_ROOT)
  message(FATAL_ERROR "Set OMBRIX_CROSS_ROOT to the unpacked arm64 libraries (scripts/steps/prebuild-cross.sh)")
endif()

# Headers and libraries come only from the arm64 side: the unpacked packages
# and the cross compiler's own root, never the host's /usr (whose x86-64
# libsodium.a would otherwise be found first). Programs (node, for the npm
# package directories) are the host's.
set(CMAKE_FIND_ROOT_PATH ${OMBRIX_CROSS_ROOT} /usr/aarch64-linux-gnu)
# Debian's cross compiler searches the host's /usr/include last: the
# unpacked headers, the multiarch ones of arm64 first, go before it.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES
    ${OMBRIX_CROSS_ROOT}/usr/include/aarch64-linux-gnu ${OMBRIX_CROSS_ROOT}/usr/include)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${CMAKE_C_STANDARD_INCLUDE_DIRECTORIES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
