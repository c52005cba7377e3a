#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a normal build, once
# with AddressSanitizer and UndefinedBehaviorSanitizer, the Qt-free tests once with ThreadSanitizer, a
# short run of every fuzz target, and the Windows side under Wine. Needs no display: UI tests run
# offscreen, and the tests that need a session bus or an X server start their own. Ends with a table of
# each step's time: wall clock, and the CPU time (user + system) of the step's processes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

# --- Step times ---------------------------------------------------------------------------------------
step_rows=()
step_name=""
# CPU time so far of this shell and of its children that ended, in clock ticks (utime, stime, cutime and
# cstime of /proc/PID/stat, counted after the command name).
cpu_ticks() {
  local f
  f="$(sed 's/.*) //' "/proc/$$/stat")"
  # shellcheck disable=SC2086
  set -- $f
  echo $((${12} + ${13} + ${14} + ${15}))
}
step_begin() {
  step_name="$1"
  step_wall0="$(date +%s%N)"
  step_cpu0="$(cpu_ticks)"
  echo "== $step_name"
}
step_end() {
  local wall_ms cpu_ms
  wall_ms=$((($(date +%s%N) - step_wall0) / 1000000))
  cpu_ms=$((($(cpu_ticks) - step_cpu0) * 1000 / $(getconf CLK_TCK)))
  step_rows+=("$step_name|$wall_ms|$cpu_ms|${1:-}|")
  echo "== $step_name: $(mmss "$wall_ms") wall, $(mmss "$cpu_ms") CPU${1:+ ($1)}"
  step_name=""
}
# step NAME COMMAND...: runs COMMAND as one row of the table.
step() {
  step_begin "$1"
  shift
  "$@"
  step_end
}
mmss() { printf '%d:%02d' $(($1 / 60000)) $((($1 / 1000) % 60)); }
print_steps() {
  local rc=$? row name wall cpu note side total_wall=0 total_cpu=0
  [ -n "$step_name" ] && step_end "failed"
  stop_windows_build
  echo
  echo "== step times on $jobs cores (CPU: user + system time of the step's processes)"
  printf '%-26s %8s %8s\n' step wall CPU
  for row in "${step_rows[@]}"; do
    IFS='|' read -r name wall cpu note side <<< "$row"
    printf '%-26s %8s %8s %s\n' "$name" "$(mmss "$wall")" "$(mmss "$cpu")" "$note"
    # A step that ran alongside the others adds its processor time, not its wall time.
    [ -n "$side" ] || total_wall=$((total_wall + wall))
    total_cpu=$((total_cpu + cpu))
  done
  printf '%-26s %8s %8s\n' total "$(mmss "$total_wall")" "$(mmss "$total_cpu")"
  # Every test that needed a second run, with its cause, so that a new one is seen the first time.
  if [ -s "$win_retried" ]; then
    echo
    echo "== Windows tests that ran a second time (test, cause):"
    sed 's/^/   /' "$win_retried"
  fi
  exit "$rc"
}
trap print_steps EXIT

# --- The environment of every test ---------------------------------------------------------------------
export QT_QPA_PLATFORM=offscreen
export QT_QUICK_BACKEND=software
XDG_RUNTIME_DIR="$(mktemp -d)"
export XDG_RUNTIME_DIR
chmod 0700 "$XDG_RUNTIME_DIR"
# No display and no session bus of a desktop this may run on.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS || true
# Line tables are all that a failure's report needs (sanitizer stacks, backtraces): full debug
# information would cost a third of each compilation.
lines_only="-g1"
# Links with mold (scripts/packages.txt); scripts/fuzz.sh reads it too.
export HUB_LINKER=mold

build() {
  local dir="$1"
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DHUB_LINKER="$HUB_LINKER" "$@"
  cmake --build "$dir" -j "$jobs"
}
with_qmllint() {
  build "$@"
  # The QML files pass qmllint (any warning fails the run).
  cmake --build "$1" --target app-window_qmllint
}
# ctest in the current folder, on the session bus that dbus-run-session started for it. The tests start
# what they talk to (a bus of their own for notifications, stand-ins for the file manager and the
# opener), so this bus, which stands for the desktop's, must carry no call to a service: a monitor
# records every call, and one to a service, or a name claimed there, fails the run.
watched_ctest() {
  local monitor status=0 calls
  dbus-monitor --session type=method_call > session-bus.log 2>&1 &
  monitor=$!
  for _ in $(seq 50); do
    [ -s session-bus.log ] && break
    sleep 0.1
  done
  ctest --output-on-failure -j "$1" --timeout 300 || status=$?
  kill "$monitor" 2>/dev/null || true
  wait "$monitor" 2>/dev/null || true
  calls="$(awk '/^method call/ {
      for (i = 1; i <= NF; i++) if ($i ~ /^destination=/) dest = substr($i, 13)
      if (dest != "org.freedesktop.DBus" || $NF == "member=RequestName") print
    }' session-bus.log)"
  if [ -n "$calls" ]; then
    echo "tests called services on the session bus of the run (they must start what they talk to):"
    echo "$calls"
    status=1
  fi
  return "$status"
}
export -f watched_ctest
run_tests() {
  (cd "$1" && dbus-run-session -- bash -c 'watched_ctest "$0"' "$jobs")
}
benchmarks() {
  # The figures are taken with the Windows build (and Qt's) paused, as on an otherwise idle machine.
  pause_windows_build STOP
  # In a network of its own (where the system allows it), so that a Hub running on this machine leaves
  # the single-instance port to the measured one.
  "$root/build-test/tests/app/in_private_network" "$root/scripts/bench.sh" "$root/build-test" --quick ||
    echo "benchmarks failed to run"
  pause_windows_build CONT
}

# --- The Windows build, alongside the Linux steps --------------------------------------------------------
# The Windows side's libraries and build (scripts/test-windows.sh --build) run at the lowest priority
# beside the Linux steps from the start, taking only the processor time that those leave unused: while
# tests wait, while a configure step or a link runs on one core. Qt for Windows, which that build starts
# first in a process group of its own, runs lower still (the idle scheduling class): below the
# libraries and the logic's build, whose programs it does not need. Its tests under Wine run last, in
# the foreground. The build runs no Windows program, so however slowly it goes nothing in it can time
# out.
alongside="alongside the steps above, at the lowest priority"
win_dir="$root/build-windows"
# scripts/test-windows.sh --test lists there each test that had a second run, and why.
win_retried="$win_dir/tests-retried.txt"
win_group=""
qt_group=""
# Qt for Windows costs about 6,900 s of processor time when the cache does not hold it: on 8 cores it is
# built beside the Linux steps; on fewer it cannot be, and the run must still end within 45 minutes. The
# Windows step waits for it until this many seconds into the run, leaving the time that the program's
# build and the tests under Wine take; then it stops Qt's build (the next run goes on from there) and
# the Windows side goes on without the program.
qt_deadline=$((36 * 60))
start_windows_build() {
  mkdir -p "$win_dir"
  rm -f "$win_dir/build-alongside.group" "$win_dir/build-alongside.result" "$win_dir/qt-build.group" \
    "$win_dir/qt-build.result" "$win_retried"
  # A process group of its own (job control on for this one start), so that the build's every process
  # can be paused and stopped as one group. Not a session of its own: the kernel's automatic grouping
  # would then share the processors evenly between the two sessions, whatever their priority. Started
  # from a subshell that ends at once, so that it is not this shell's child: its processor time would
  # otherwise join this shell's in whichever step runs when it ends. It writes its group first, and at
  # its end the result line: exit status, wall time in ms, processor time in clock ticks.
  set -m
  (
    HUB_QT_IDLE=1 nice -n 19 bash -c '
      ps -o pgid= -p $$ | tr -d " " >"$1.group"
      t0="$(date +%s%N)"
      status=0
      "$0" --build >"$1.log" 2>&1 || status=$?
      f="$(sed "s/.*) //" /proc/$$/stat)"
      set -- "$1" $f
      echo "$status $((($(date +%s%N) - t0) / 1000000)) $((${13} + ${14} + ${15} + ${16}))" >"$1.result"
    ' "$root/scripts/test-windows.sh" "$win_dir/build-alongside" </dev/null &
  )
  set +m
  while [ ! -s "$win_dir/build-alongside.group" ]; do sleep 0.1; done
  win_group="$(cat "$win_dir/build-alongside.group")"
}
# Qt's build writes its group once it has started (the Windows build starts it first).
find_qt_group() {
  [ -n "$qt_group" ] || [ ! -s "$win_dir/qt-build.group" ] || qt_group="$(cat "$win_dir/qt-build.group")"
}
pause_windows_build() {  # STOP or CONT
  find_qt_group
  [ -z "$win_group" ] || kill "-$1" -- "-$win_group" 2>/dev/null || true
  [ -z "$qt_group" ] || kill "-$1" -- "-$qt_group" 2>/dev/null || true
}
stop_group() {  # GROUP
  [ -n "$1" ] || return 0
  # A paused group keeps the signal pending until it runs again.
  kill -- "-$1" 2>/dev/null || true
  kill -CONT -- "-$1" 2>/dev/null || true
}
stop_windows_build() {
  find_qt_group
  stop_group "$qt_group"
  stop_group "$win_group"
  qt_group=""
  win_group=""
}
# The row of Qt's build: its time, and whether it is there.
qt_row() {
  local status wall ticks note="$alongside" progress
  [ -s "$win_dir/qt-build.result" ] || return 0
  read -r status wall ticks <"$win_dir/qt-build.result"
  if ((status == 143)); then
    progress="$(sed -n 's/^windows-qt: stopped\(.*\); the next run goes on from there$/\1/p' "$win_dir/qt-build.log")"
    note="Qt for Windows is not built yet (stopped${progress:- before it began}; the next run goes on from there)"
  elif ((status != 0)); then
    note="Qt for Windows failed ($status)"
  fi
  step_rows+=("Qt for Windows|$wall|$((ticks * 1000 / $(getconf CLK_TCK)))|$note|alongside")
}
windows_tests() {
  local status wall ticks
  # Until its result line is written, or its processes are gone without one. Past the deadline, a Qt
  # build that is still going is stopped: the Windows build then ends without the program.
  while [ ! -s "$win_dir/build-alongside.result" ] && kill -0 -- "-$win_group" 2>/dev/null; do
    find_qt_group
    if ((SECONDS >= qt_deadline)) && [ -n "$qt_group" ] && [ ! -s "$win_dir/qt-build.result" ]; then
      echo "the run's time for Qt for Windows is up: stopping its build"
      stop_group "$qt_group"
      qt_group=""
    fi
    sleep 1
  done
  win_group=""
  qt_group=""
  cat "$win_dir/build-alongside.log"
  qt_row
  if [ ! -s "$win_dir/build-alongside.result" ]; then
    echo "the Windows build ended without its result"
    return 1
  fi
  read -r status wall ticks <"$win_dir/build-alongside.result"
  step_rows+=("Windows build|$wall|$((ticks * 1000 / $(getconf CLK_TCK)))|$alongside|alongside")
  if ((status != 0)); then
    echo "the Windows build failed ($status)"
    return 1
  fi
  "$root/scripts/test-windows.sh" --test
}

step "set-up" "$root/scripts/setup.sh" "$root/scripts/packages.txt" "$root/scripts/packages-fuzz.txt" \
  "$root/scripts/packages-windows.txt"
step "format check" "$root/scripts/check-format.sh"
start_windows_build

step "build (normal)" with_qmllint "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $lines_only -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 $lines_only -DNDEBUG"
step "tests (normal)" run_tests "$root/build-test"
step "benchmarks (figures only)" benchmarks

# The sanitizer build compiles with clang-16 (scripts/packages-fuzz.txt): with AddressSanitizer and
# UndefinedBehaviorSanitizer at -O0, g++ 12 takes about 1.8 times as long for each source. g++, the
# Hub's own compiler, builds the normal, ThreadSanitizer and Windows builds. The fuzz targets, whose
# sanitizers are the same, are built in it (HUB_FUZZ): its logic libraries, compiled once for both,
# carry their coverage instrumentation at -O1.
CC=clang-16 CXX=clang++-16 step "build (ASan+UBSan)" with_qmllint "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DHUB_SANITIZE=ON \
  -DHUB_FUZZ=ON -DHUB_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_DEBUG=$lines_only" "-DCMAKE_C_FLAGS_DEBUG=$lines_only"
# clang's sanitizers name frames through llvm-symbolizer; the suppressions (Qt's own leaks at exit)
# match by those names.
ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" step "tests (ASan+UBSan)" run_tests "$root/build-asan"

# The Qt-free tests only: Qt's libraries are not built with ThreadSanitizer.
step "build (TSan)" build "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DHUB_SANITIZE_THREAD=ON \
  "-DCMAKE_CXX_FLAGS_DEBUG=$lines_only" "-DCMAKE_C_FLAGS_DEBUG=$lines_only"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
  step "tests (TSan)" run_tests "$root/build-tsan"

HUB_FUZZ_BUILD_DIR="$root/build-asan" step "build (fuzz targets)" "$root/scripts/fuzz.sh" --build
# A short run of every fuzz target, with a fixed seed so that it repeats.
HUB_FUZZ_BUILD_DIR="$root/build-asan" HUB_FUZZ_SEED=1 step "fuzzing" "$root/scripts/fuzz.sh" 20

# The Windows tests, once the build alongside has finished (the wait counts in this step's wall time).
# Its row says how many tests needed a second run; the table's end lists them.
windows_step() {
  local status=0 retried=0 note=""
  step_begin "Windows (Wine tests)"
  windows_tests || status=$?
  [ ! -s "$win_retried" ] || retried="$(grep -c . "$win_retried")"
  ((retried == 0)) || note="$retried run a second time, listed below"
  ((status == 0)) || note="failed${note:+; $note}"
  step_end "$note"
  return "$status"
}
windows_step
