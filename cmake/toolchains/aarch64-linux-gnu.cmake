# Linux ARM64 cross build with Debian's aarch64 toolchain; tests run under
# qemu-user with the target's libraries from /usr/aarch64-linux-gnu. Only the
# network interpreter and its tests are built (QELFX_NN_ONLY).
#   cmake -S . -B build-arm64 -G Ninja -DQELFX_NN_ONLY=ON \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QELFX_TARGET_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QELFX_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QELFX_TARGET_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QELFX_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QELFX_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(QELFX_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QELFX_QEMU_AARCH64} -L /usr/${QELFX_TARGET_TRIPLE})
endif()
