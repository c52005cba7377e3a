#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a normal build, once
# with AddressSanitizer and UndefinedBehaviorSanitizer, the Qt-free tests once with ThreadSanitizer, and a short run of every fuzz target. Needs no display: UI tests run offscreen, and
# the tests that need a session bus or an X server get their own (dbus-run-session, xvfb-run).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
jobs="$(nproc)"
"$root/scripts/check-format.sh"

export QT_QPA_PLATFORM=offscreen
export QT_QUICK_BACKEND=software
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY || true

run_suite() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  # The QML files pass qmllint (any warning fails the run).
  cmake --build "$dir" --target app-window_qmllint
  # A private session bus for the tests that talk D-Bus.
  (cd "$dir" && dbus-run-session -- ctest --output-on-failure -j "$jobs" --timeout 300)
}

run_suite "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== benchmarks (figures only)"
"$root/scripts/bench.sh" "$root/build-test" --quick || echo "benchmarks failed to run"
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DHUB_SANITIZE=ON -DHUB_BUILD_BENCH=OFF
echo "== thread sanitizer build (the Qt-free tests; Qt's libraries are not built for it)"
time {
  cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHUB_SANITIZE_THREAD=ON
  cmake --build "$root/build-tsan" -j "$jobs"
  (cd "$root/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
    dbus-run-session -- ctest --output-on-failure -j "$jobs" --timeout 300)
}
echo "== fuzzing (a short run of every fuzz target)"
HUB_FUZZ_SEED=1 "$root/scripts/fuzz.sh" 20
"$root/scripts/test-windows.sh"
