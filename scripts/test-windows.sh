#!/usr/bin/env bash
# The Windows side of the tests, on a fresh machine: installs the mingw-w64 cross compiler and Wine,
# builds the third-party libraries for mingw-w64 once into their cache (scripts/windows-deps.sh) and Qt
# for Windows once into its cache (scripts/windows-qt.sh, alongside the rest at the lowest priority),
# cross-builds windows/ (the Win32 implementation of the OS layer, every module under src/ and their
# tests, then the program once Qt is there) with cmake/mingw-w64-x86_64.cmake, and runs the tests under
# Wine with one persistent, warmed wineserver, a private HOME and WINEPREFIX inside the build folder, no
# display and no Wine messages. Prints ctest's summary; exits non-zero when a step or a test fails.
#
#   scripts/test-windows.sh            both parts
#   scripts/test-windows.sh --build    the libraries, Qt and the build only (runs no Windows program)
#   scripts/test-windows.sh --test     the tests of a finished build only
#
# Qt's build runs in a process group of its own, whose id it writes to build-windows/qt-build.group, and
# at its end writes build-windows/qt-build.result (exit status, wall time in ms, processor time in clock
# ticks): scripts/test.sh pauses it with the rest and stops it (SIGTERM) when the run's time is up; the
# build then goes on without the program, saying so, and the next run's Qt build goes on from there.
# HUB_QT_IDLE=1 runs it with the idle scheduling class (below every niced process).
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

# Qt's upstream sources of the modules that the package archive may not serve (scripts/windows-qt.sh):
# the folder beside the clone's, when there is one.
if [ -z "${HUB_QT_SOURCES:-}" ] && [ -d "$root/../shared/sources/qt" ]; then
  HUB_QT_SOURCES="$(cd "$root/../shared/sources/qt" && pwd)"
  export HUB_QT_SOURCES
fi

# The Wine processes' private HOME and prefix, inside the build folder.
wine_home="$build/wine/home"
wine_prefix="$build/wine/prefix"

# Qt's build, in a process group of its own, at the lowest priority: it takes the processor time that
# the libraries and the logic's build leave. Its output goes to build-windows/qt-build.log.
qt_group=""
start_qt_build() {
  rm -f "$build/qt-build.group" "$build/qt-build.result" "$build/qt.cmake"
  local idle=()
  [ "${HUB_QT_IDLE:-}" != 1 ] || idle=(chrt --idle 0)
  # Started from a subshell that ends at once, so that it is not this script's child: its processor
  # time would otherwise count in this script's too.
  set -m
  (
    # The result line is written when the build is stopped too (its status is then 143).
    "${idle[@]}" bash -c '
      trap : TERM
      ps -o pgid= -p $$ | tr -d " " >"$1.group"
      t0="$(date +%s%N)"
      status=0
      "$0" "$2" >"$1.log" 2>&1 || status=$?
      f="$(sed "s/.*) //" /proc/$$/stat)"
      set -- "$1" $f
      echo "$status $((($(date +%s%N) - t0) / 1000000)) $((${13} + ${14} + ${15} + ${16}))" >"$1.result"
    ' "$root/scripts/windows-qt.sh" "$build/qt-build" "$build/qt.cmake" </dev/null &
  )
  set +m
  while [ ! -s "$build/qt-build.group" ]; do sleep 0.1; done
  qt_group="$(cat "$build/qt-build.group")"
}
# Whether Qt's build has ended (its result written, or its processes gone).
qt_build_ended() {
  [ -s "$build/qt-build.result" ] || ! kill -0 -- "-$qt_group" 2>/dev/null
}
# However this script ends, a Qt build it started stops (and the next run goes on from there).
stop_qt_build() {
  [ -n "$qt_group" ] || return 0
  kill -- "-$qt_group" 2>/dev/null || true
  kill -CONT -- "-$qt_group" 2>/dev/null || true
}

configure_windows() {  # QT_FILE: scripts/windows-qt.sh's output, or empty for the logic alone
  # Line tables only, as the Linux builds of scripts/test.sh: full debug information would cost about
  # a third of each compilation, and a failure's report needs no more.
  cmake -S "$root/windows" -B "$build" -G Ninja --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DHUB_WIN_DEPS="$build/deps.cmake" -DHUB_WIN_QT="$1" -DHUB_WINE_PREFIX="$wine_prefix" \
    -DHUB_WINE_HOME="$wine_home" >/dev/null
}

build_part() {
  local start=$SECONDS deps_done logic_done qt_status=0 qt_ready=""
  echo "== Windows build"
  "$root/scripts/setup.sh" "$root/scripts/packages-windows.txt"
  mkdir -p "$build" "$wine_home" "$wine_prefix"
  # Qt first, so that it runs beside everything else; from its cache it is there at once.
  start_qt_build
  trap stop_qt_build EXIT
  # The library cache is the user's (under the real HOME), shared by every clone.
  HUB_JOBS="$jobs" "$root/scripts/windows-deps.sh" "$build/deps.cmake"
  deps_done=$SECONDS
  # The logic and its tests; the program too when Qt is there already.
  [ ! -s "$build/qt-build.result" ] || [ ! -s "$build/qt.cmake" ] || qt_ready="$build/qt.cmake"
  configure_windows "$qt_ready"
  cmake --build "$build" -j "$jobs"
  logic_done=$SECONDS
  if [ -z "$qt_ready" ]; then
    echo "   waiting for Qt for Windows (log: $build/qt-build.log)"
    while ! qt_build_ended; do sleep 1; done
    [ -s "$build/qt-build.result" ] && read -r qt_status _ <"$build/qt-build.result" || qt_status=143
    if ((qt_status == 0)); then
      configure_windows "$build/qt.cmake"
      cmake --build "$build" -j "$jobs"
    fi
  fi
  qt_group=""
  cat "$build/qt-build.log"
  if ((qt_status == 143)); then
    # Stopped (the test command's time was up): the next run goes on from where it stopped.
    echo "   Qt for Windows is not built yet: the program and its tests are left out of this run"
  elif ((qt_status != 0)); then
    echo "the Qt for Windows build failed ($qt_status)"
    return 1
  fi
  if [ -n "$qt_ready" ]; then
    echo "== Windows build took $((SECONDS - start)) s (libraries $((deps_done - start)) s," \
      "the build with the program $((logic_done - deps_done)) s)"
  else
    echo "== Windows build took $((SECONDS - start)) s (libraries $((deps_done - start)) s," \
      "the logic $((logic_done - deps_done)) s, waiting for Qt and the program $((SECONDS - logic_done)) s)"
  fi
}

# The tests that need a second run, as "NAME<tab>cause" lines, written by each test run (empty when
# none did); scripts/test.sh prints it in its step table.
retried="$build/tests-retried.txt"

# After a ctest run that failed: the failed tests that printed nothing at all, or did not run, from
# ctest's log of the run.
silent_failures() {
  local log="$build/Testing/Temporary/LastTest.log" failed="$build/Testing/Temporary/LastTestsFailed.log"
  [ -s "$failed" ] || return 0
  awk -v failed="$failed" '
    BEGIN { while ((getline line < failed) > 0) { sub(/^[0-9]+:/, "", line); want[line] = 1 } }
    /^[0-9]+\/[0-9]+ Test: / { name = substr($0, index($0, " Test: ") + 7); printed = 0; next }
    /^Output:$/ { getline; out = 1; next }
    /^<end of output>$/ { out = 0; lines[name] = printed; next }
    out { if ($0 ~ /[^[:space:]]/) printed++; next }
    END {
      for (n in want) {
        if (!(n in lines)) print n "\tdid not run (a set-up it needs failed)"
        else if (lines[n] == 0) print n "\tthe Wine process ended before it printed anything"
      }
    }' "$log" | sort
}

# Runs once more the failed tests that silent_failures names, and prints and records each; fails when
# another test failed, or one of them failed again.
retry_silent_failures() {
  local failed_count silent_count names
  silent_failures >"$retried"
  failed_count="$(grep -c . "$build/Testing/Temporary/LastTestsFailed.log" || true)"
  silent_count="$(grep -c . "$retried" || true)"
  ((silent_count > 0)) || return 1
  echo "== Windows tests run a second time, as they failed before they printed anything:"
  sed 's/^/   /' "$retried"
  names="$(cut -f1 "$retried" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd'|')"
  (cd "$build" && ctest -j "$jobs" --timeout 120 --output-on-failure -R "^($names)\$") || return 1
  ((silent_count == failed_count))
}

# The Wine programs of the prefix (their loaders' process ids), whatever server they belong to.
prefix_programs() {
  local p
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/exe" 2>/dev/null)" in
      */wine | */wine64 | */wine-preloader | */wine64-preloader) ;;
      *) continue ;;
    esac
    tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "${p#/proc/}"
  done
  return 0
}

# Stops the prefix's server and waits until it has ended, then ends the programs of the prefix that
# outlived it: once their server is gone they wait on it for ever (Wine's services and desktop of a
# session whose server was killed stay so for hours), and a later session of the prefix met them.
stop_wine_session() {
  local programs
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w || true
  for _ in $(seq 50); do
    programs="$(prefix_programs)"
    [ -n "$programs" ] || return 0
    # shellcheck disable=SC2086 # one process id a word
    kill -KILL $programs 2>/dev/null || true
    sleep 0.1
  done
  echo "Wine programs of $WINEPREFIX outlived its server and could not be ended: $programs"
  return 1
}

# The prefix's own persistent Wine server, started once no other server or program of the prefix is
# left and returned once it listens; fails, saying why, when another one takes the prefix meanwhile
# each time.
wine_server_start() {
  local status
  for _ in 1 2 3; do
    stop_wine_session || return 1
    status=0
    wineserver -p >/dev/null 2>&1 || status=$?
    ((status != 0)) || return 0
  done
  if ((status == 2)); then
    echo "the prefix's Wine server did not start: another one of $WINEPREFIX started each time first"
  else
    echo "the prefix's Wine server did not start (status $status)"
  fi
  return 1
}

# A step of the Wine set-up (NAME, then the command): its output goes to a file, not a pipe (Wine's
# services that a first program starts would hold a pipe open), and is printed with the step and its
# status when the step fails.
wine_setup_step() {
  local name="$1" log="$build/wine/setup.log" status=0
  shift
  "$@" >"$log" 2>&1 </dev/null || status=$?
  ((status != 0)) || return 0
  echo "the Wine set-up failed: $name ($*) ended with status $status:"
  sed 's/^/   /' "$log"
  return "$status"
}

# Starts the program that holds Wine's desktop for the run (test_part) and waits until it says it does.
# A holder that ends before that is said, with its exit status, and started again, at most three times.
hold_desktop() {
  local try held_by waited status
  for try in 1 2 3; do
    : >"$build/desktop-held.txt"
    wine "$build/bin/desktop_warmup.exe" --hold >"$build/desktop-held.txt" 2>/dev/null &
    held_by=$!
    waited=0
    until grep -q ready "$build/desktop-held.txt" 2>/dev/null; do
      if ! kill -0 "$held_by" 2>/dev/null; then
        status=0
        wait "$held_by" || status=$?
        echo "   the program that holds Wine's desktop ended before it held it (status $status, try $try)"
        continue 2
      fi
      if ((waited++ >= 600)); then
        echo "Wine's desktop could not be held for the run: its holder did not say so within 60 s" >&2
        return 1
      fi
      sleep 0.1
    done
    return 0
  done
  echo "Wine's desktop could not be held for the run" >&2
  return 1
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
  # stopped however the script ends, and waited for, so that a run right after this one starts its own.
  # A server of the prefix that an earlier run or a program started by hand left goes first. The
  # persistent server is running and listening before the first Wine program starts: "wineserver -p"
  # returns once it is (2: another server of the prefix holds its lock). A program started before that
  # would start a server of its own, one that ends with the prefix's last program, and the persistent
  # one would find the lock taken and end; every test would then start a server again, or meet one
  # that is ending.
  trap 'stop_wine_session >/dev/null || true' EXIT
  wine_server_start || return 1
  [ -d "$WINEPREFIX/drive_c/windows" ] || wine_setup_step "wineboot --init" wineboot --init
  # Warm-up: a first program, then a first shell launch (start.exe), which brings up what the shell
  # needs; tests that use the shell otherwise wait for it, each in turn.
  wine_setup_step "a first program" wine cmd /c exit
  wine_setup_step "a first shell launch" wine start /wait cmd /c exit
  # Wine's desktop process keeps open the standard error of the program that started it, and it ends
  # only a second after the last program that uses the desktop: started by a test (any window, a
  # shell call), it would hold that test's output open while other tests use the desktop, until the
  # test times out. A program started here, its output nowhere, holds the desktop for the whole run
  # (the server's end at exit ends it); the tests wait until it has.
  hold_desktop || return 1
  warm_done=$SECONDS
  # Each test runs once: a test that fails counts as failed. One cause alone has a second run, as it is
  # no test's doing: a Wine process that ends before the program has printed anything (a test program
  # prints its first line at its start), or a test that did not run because such a set-up failed. Each
  # test that had a second run is printed and written to $retried with its cause, so a new one is seen
  # the first time it happens. ctest lists each program's tests first (under Wine).
  : >"$retried"
  (cd "$build" && ctest -j "$jobs" --timeout 120 --output-on-failure) || status=$?
  if ((status != 0)) && retry_silent_failures; then
    status=0
  fi
  echo "== Windows tests took $((SECONDS - start)) s (Wine set-up $((warm_done - start)) s," \
    "tests $((SECONDS - warm_done)) s)"
  return "$status"
}

case "$part" in
  --build) build_part ;;
  --test) test_part ;;
  all) build_part && test_part ;;
esac
