#!/usr/bin/env bash
# The Windows side of the tests, on a fresh machine: installs the mingw-w64 cross compiler and Wine,
# builds the third-party libraries for mingw-w64 once into their cache (scripts/windows-deps.sh),
# cross-builds windows/ (the Win32 implementation of the OS layer, every module under src/ and their
# tests) with cmake/mingw-w64-x86_64.cmake, and runs the tests under Wine with one persistent, warmed
# wineserver, a private HOME and WINEPREFIX inside the build folder, no display and no Wine messages.
# Prints ctest's summary; exits non-zero when a step or a test fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-windows"
jobs="${HUB_JOBS:-$(nproc)}"
start=$SECONDS
echo "== Windows build, tests under Wine"

"$root/scripts/setup.sh" "$root/scripts/packages-windows.txt"
mkdir -p "$build"
HUB_JOBS="$jobs" "$root/scripts/windows-deps.sh" "$build/deps.cmake"
deps_done=$SECONDS

# Wine maps Windows file names to Linux ones through the Linux locale: in the C locale (LANG unset, as
# on a fresh machine) a name beyond ASCII cannot be created at all, so Wine gets UTF-8 whatever the
# caller's locale.
export LC_ALL=C.UTF-8
export HOME="$build/wine/home"
export WINEPREFIX="$build/wine/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
unset DISPLAY WAYLAND_DISPLAY || true
mkdir -p "$HOME" "$WINEPREFIX"

# One server for the whole run (a Wine process then starts in about 0.15 s instead of 2 s); it is
# stopped however the script ends.
wineserver -f -p >/dev/null 2>&1 &
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
[ -d "$WINEPREFIX/drive_c/windows" ] || wineboot --init >/dev/null 2>&1
# Warm-up: a first program, then a first shell launch (start.exe), which brings up what the shell
# needs; tests that use the shell otherwise wait for it, each in turn.
wine cmd /c exit >/dev/null 2>&1
wine start /wait cmd /c exit >/dev/null 2>&1

# Line tables only, as the Linux builds of scripts/test.sh: full debug information would cost about a
# third of each compilation, and a failure's report needs no more.
cmake -S "$root/windows" -B "$build" -G Ninja --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DHUB_WIN_DEPS="$build/deps.cmake" -DHUB_WINE_PREFIX="$WINEPREFIX" -DHUB_WINE_HOME="$HOME" >/dev/null
cmake --build "$build" -j "$jobs"
# The first window of a run starts Wine's desktop process; started by a test, it would hold that
# test's output open until it ends.
wine "$build/bin/desktop_warmup.exe" >/dev/null 2>&1
build_done=$SECONDS
status=0
# A test that fails runs once more before it counts as failed, and its first failure stays in the
# output: on a loaded machine a Wine process now and then ends before the program prints anything, and
# Wine's emulation of a few calls (appends from two processes to one file) can lose a race that
# Windows itself does not.
(cd "$build" && ctest -j "$jobs" --timeout 120 --output-on-failure --repeat until-pass:2) || status=$?
echo "== Windows side took $((SECONDS - start)) s (libraries $((deps_done - start)) s," \
  "Wine set-up and build $((build_done - deps_done)) s, tests $((SECONDS - build_done)) s)"
exit "$status"
