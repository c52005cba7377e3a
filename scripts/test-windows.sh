#!/usr/bin/env bash
# The Windows side of the tests, on a fresh machine: installs the mingw-w64 cross compiler and Wine,
# builds the third-party libraries for mingw-w64 once into their cache (scripts/windows-deps.sh),
# cross-builds windows/ (the Win32 implementation of the OS layer, every module under src/ and their
# tests) with cmake/mingw-w64-x86_64.cmake, and runs the tests under Wine with one persistent, warmed
# wineserver, a private HOME and WINEPREFIX inside the build folder, no display and no Wine messages.
# Prints ctest's summary; exits non-zero when a step or a test fails.
#
#   scripts/test-windows.sh            both parts
#   scripts/test-windows.sh --build    the libraries and the build only (runs no Windows program)
#   scripts/test-windows.sh --test     the tests of a finished build only
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-windows"
jobs="${HUB_JOBS:-$(nproc)}"
part="${1:-all}"
case "$part" in
  all | --build | --test) ;;
  *)
    echo "usage: $0 [--build | --test]" >&2
    exit 2
    ;;
esac

# The Wine processes' private HOME and prefix, inside the build folder.
wine_home="$build/wine/home"
wine_prefix="$build/wine/prefix"

build_part() {
  local start=$SECONDS deps_done
  echo "== Windows build"
  "$root/scripts/setup.sh" "$root/scripts/packages-windows.txt"
  mkdir -p "$build" "$wine_home" "$wine_prefix"
  # The library cache is the user's (under the real HOME), shared by every clone.
  HUB_JOBS="$jobs" "$root/scripts/windows-deps.sh" "$build/deps.cmake"
  deps_done=$SECONDS
  # Line tables only, as the Linux builds of scripts/test.sh: full debug information would cost about
  # a third of each compilation, and a failure's report needs no more.
  cmake -S "$root/windows" -B "$build" -G Ninja --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DHUB_WIN_DEPS="$build/deps.cmake" -DHUB_WINE_PREFIX="$wine_prefix" -DHUB_WINE_HOME="$wine_home" >/dev/null
  cmake --build "$build" -j "$jobs"
  echo "== Windows build took $((SECONDS - start)) s (libraries $((deps_done - start)) s," \
    "build $((SECONDS - deps_done)) s)"
}

test_part() {
  local start=$SECONDS status=0 warm_done
  echo "== Windows tests under Wine"
  # Wine maps Windows file names to Linux ones through the Linux locale: in the C locale (LANG unset,
  # as on a fresh machine) a name beyond ASCII cannot be created at all, so Wine gets UTF-8 whatever
  # the caller's locale.
  export LC_ALL=C.UTF-8
  export HOME="$wine_home" WINEPREFIX="$wine_prefix" WINEDEBUG=-all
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
  # The first window of a run starts Wine's desktop process; started by a test, it would hold that
  # test's output open until it ends.
  wine "$build/bin/desktop_warmup.exe" >/dev/null 2>&1
  warm_done=$SECONDS
  # A test that fails runs once more before it counts as failed, and its first failure stays in the
  # output: on a loaded machine a Wine process now and then ends before the program prints anything,
  # and Wine's emulation of a few calls (appends from two processes to one file) can lose a race that
  # Windows itself does not. ctest lists each program's tests first (under Wine).
  (cd "$build" && ctest -j "$jobs" --timeout 120 --output-on-failure --repeat until-pass:2) || status=$?
  echo "== Windows tests took $((SECONDS - start)) s (Wine set-up $((warm_done - start)) s," \
    "tests $((SECONDS - warm_done)) s)"
  return "$status"
}

case "$part" in
  --build) build_part ;;
  --test) test_part ;;
  all) build_part && test_part ;;
esac
