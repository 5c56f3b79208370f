# Windows x64 cross build with Debian's mingw-w64 toolchain (posix thread
# model). The runtime is linked statically, so the module needs nothing
# beside the system DLLs: KERNEL32, msvcrt and OPENGL32.
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QELFX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QELFX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QELFX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QELFX_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${QELFX_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump of the target")

set(CMAKE_FIND_ROOT_PATH /usr/${QELFX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread inside every binary.
set(qelfx_static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${qelfx_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${qelfx_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${qelfx_static_runtime}")

# Test programs run under Wine's 64-bit loader (Debian's wine64 puts it in
# /usr/lib/wine), in a prefix inside the build folder, quiet, and without the
# Mono and Gecko installers when the prefix is first made.
find_program(QELFX_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT QELFX_WINE64)
  find_program(QELFX_WINE64 NAMES wine64 wine)
endif()
if(QELFX_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml= ${QELFX_WINE64})
endif()
