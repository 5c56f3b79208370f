#!/usr/bin/env bash
# Cross-builds the modules, fxhost.exe and the Windows tests for Windows x64
# with Debian's mingw-w64 toolchain into build-windows/, packs the Windows
# ZIP (cpack), and runs the tests under Wine on one virtual X server: the
# modules' export and import tables, the kit without a GL context, the
# interpreter and the networks, and fxhost.exe drawing with WGL on Mesa's
# llvmpipe, compared with what the Linux fxhost draws (built in build/, the
# release preset's folder, which CI has built already).
#   scripts/build-windows.sh            build, pack and test
#   scripts/build-windows.sh --no-test  build and pack, run nothing
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-windows
run_tests=1
[[ "${1:-}" == "--no-test" ]] && run_tests=0
step() {
  local started=$SECONDS
  "$@"
  echo "== windows: $((SECONDS - started)) s: $*" >&2
}

packages=(cmake ninja-build xz-utils g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          mingw-w64-x86-64-dev googletest libstb-dev)
# Wine's 64-bit side, a virtual X server, Mesa's GL for Wine's X11 driver,
# and the X client libraries that driver loads (Wine recommends them; they
# are not installed without recommendations).
((run_tests)) && packages+=(wine64 xvfb xauth libgl1 libgl1-mesa-dri libglx-mesa0 libxcomposite1
                            libxcursor1 libxfixes3 libxi6 libxinerama1 libxrandr2 libxrender1
                            libxxf86vm1)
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

# One step: the modules, fxhost.exe and the Windows tests together.
step cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DQELFX_GLEW_SOURCE_DIR="$glew_dir" -DQELFX_BUILD_BENCH=OFF -DQELFX_BUILD_TESTS=ON \
  -DQELFX_LINUX_BUILD="$root/build" >/dev/null
step cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
(cd "$build" && step cpack -G ZIP >/dev/null)

if ((run_tests)); then
  # The Linux fxhost and modules the Windows pictures are compared with.
  bash scripts/install-deps.sh
  step cmake --preset release >/dev/null
  step cmake --build --preset release --target fxhost QELFX_Solarize QELFX_PersonView \
    QELFX_PersonKey
  # One virtual X server and one Wine server for the whole run. The server
  # is started inside the X server's session (Wine's desktop process takes
  # its display from the first program), leaves by itself 10 s after the
  # last program, and is waited for before the X server goes. A server left
  # from an earlier run of this prefix is ended first.
  # Mesa runs in Wine's Unix side and reads the Unix environment only, which
  # fxhost.exe cannot set for it: its drawing on the flushing thread (what
  # fxhost asks of a software driver for settled renders) is set here.
  export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  export LP_NUM_THREADS=0
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  export wine wineserver build
  mkdir -p "$WINEPREFIX"
  step xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
    set -euo pipefail
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -p10
    # Without the 32-bit part wineboot reports its missing syswow64
    # programs; the prefix is made all the same.
    if [[ ! -d $WINEPREFIX/drive_c/windows/system32 ]]; then
      "$wine" wineboot --init || [[ -d $WINEPREFIX/drive_c/windows/system32 ]]
    fi
    # Wine starts its services and its desktop process (explorer.exe) for
    # the first program that needs them, with the standard handles and in
    # the job of that program: ctest would wait for the output pipe they
    # hold, and fxhost.exe for the job of its child to empty. Started here
    # first, they hold neither.
    "$wine" wineboot </dev/null >/dev/null 2>&1
    "$wine" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
    status=0
    ctest --test-dir "$build" --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-2}" || status=$?
    "$wineserver" -w
    exit $status'
fi
