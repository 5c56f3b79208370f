#!/usr/bin/env bash
# Cross-builds the modules for Windows x64 with Debian's mingw-w64 toolchain
# into build-windows/, then checks the module's export and import tables and
# runs the tests that need no GL context under Wine (64-bit, prefix inside
# the build folder).
#   scripts/build-windows.sh            build and test
#   scripts/build-windows.sh --no-test  build modules and tests, run nothing
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-windows
run_tests=1
[[ "${1:-}" == "--no-test" ]] && run_tests=0

packages=(cmake ninja-build xz-utils g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          mingw-w64-x86-64-dev googletest libstb-dev)
((run_tests)) && packages+=(wine64)
bash scripts/install-deps.sh "${packages[@]}"

apt_get() { apt-get -o DPkg::Lock::Timeout=900 "$@"; }

# GLEW's generated loader from Debian's glew source package (Debian ships no
# mingw build of it). The deb-src entries live in a private apt state under
# the build folder: the system's sources and package lists stay untouched.
glew_dir=$build/_deps/glew
if [[ ! -f $glew_dir/src/glew.c ]]; then
  apt_dir=$build/_deps/apt
  rm -rf "$apt_dir" "$glew_dir"
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/download" "$glew_dir"
  : >"$apt_dir/sources.list"
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$apt_dir/parts/debian.sources"
  else
    . /etc/os-release
    echo "deb-src http://deb.debian.org/debian ${VERSION_CODENAME} main" >"$apt_dir/sources.list"
  fi
  apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
            -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User=root)
  apt_get "${apt_opts[@]}" update -qq
  (cd "$apt_dir/download" && apt_get "${apt_opts[@]}" source --download-only -qq glew)
  orig=$(ls "$apt_dir"/download/glew_*.orig.tar.* | head -n1)
  # Only the loader, its headers and its licence.
  tar -xf "$orig" -C "$glew_dir" --strip-components=1 --wildcards \
    '*/src/glew.c' '*/include/GL/*.h' '*/LICENSE.txt'
fi

# One step: the modules and the Windows tests together.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DQELFX_GLEW_SOURCE_DIR="$glew_dir" -DQELFX_BUILD_BENCH=OFF -DQELFX_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j2

if ((run_tests)); then
  # One Wine server for the whole run, prefix set-up included (it leaves by
  # itself 10 s after the last program): each test program then starts in
  # about a second. One still running from a run just before serves as well.
  export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p10 2>/dev/null || true
  # Without the 32-bit part wineboot reports its missing syswow64 programs;
  # the prefix is made all the same.
  if [[ ! -d $WINEPREFIX/drive_c/windows/system32 ]]; then
    "$wine" wineboot --init || [[ -d $WINEPREFIX/drive_c/windows/system32 ]]
  fi
  ctest --test-dir "$build" --output-on-failure -j2
fi
