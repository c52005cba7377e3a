#!/usr/bin/env bash
# Start-up figures (no pass/fail): the time of each start-up step of the real Hub before its window,
# the first frame, the threads still alive once the Hub is at rest, and at rest (from a few seconds
# after the first frame): the main thread's wake-ups, the process's CPU seconds and its resident
# memory, against a bare Qt Quick window left idle the same way (when its probe can stay idle).
# Usage: scripts/bench-startup.sh BUILD_DIR [--quick]
# Besides the readable lines it prints one line per window for scripts/bench.sh:
#   rest <hub|bare> <seconds> <main-thread wake-ups> <CPU seconds> <RSS MiB>
set -euo pipefail
dir="${1:?build folder}"
quick="${2:-}"
probe="$dir/tests/app/app_startup_probe"
if [ ! -x "$probe" ]; then
  echo "bench-startup: $probe is not built (build the target app_startup_probe)"
  exit 0
fi
runs=5
# Qt's own pool threads (image conversion during start-up) end after 30 s without work.
idle=32
# At rest: measured from `settle` seconds after the first frame for `window` seconds.
settle=2
window=28
if [ "$quick" = "--quick" ]; then
  runs=3
  idle=8
  window=5
fi

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
# A private home and runtime folder; the Hub's network requests go to a closed loopback port.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/runtime"
chmod 0700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime"
for v in http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY; do export "$v=http://127.0.0.1:9"; done
unset no_proxy NO_PROXY BRINDLECOT_LOG
export NO_COLOR=1

out="$home/out"
: > "$out"
for _ in $(seq "$runs"); do
  "$probe" 0 2>/dev/null | grep -E '^(step|first_frame_ms|handed_over)' >> "$out" || true
done
if grep -q '^handed_over' "$out"; then
  echo "bench-startup: another Hub holds the single-instance port; no figures"
  exit 0
fi
echo "platform: $QT_QPA_PLATFORM, scene graph: $QT_QUICK_BACKEND, runs: $runs (median ms)"
awk '
  $1 == "step" { v[$2] = v[$2] " " $3; if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } }
  $1 == "first_frame_ms" { ff = ff " " $2 }
  function median(s,   a, k, i, j, t) {
    k = split(s, a, " ")
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  END {
    before = 0
    for (i = 1; i <= n; i++) {
      m = median(v[order[i]])
      printf "  %-30s %8.2f\n", order[i], m
      if (order[i] != "main_window" && order[i] != "show_window") before += m
    }
    printf "  %-30s %8.2f\n", "start-up besides the window", before
    printf "  %-30s %8.2f\n", "first frame", median(ff)
  }' "$out"

# sample PID: "<main-thread context switches> <CPU ticks of the whole process> <RSS kB>".
sample() {
  local pid="$1" switches cpu rss
  switches="$(awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }' "/proc/$pid/task/$pid/status" 2>/dev/null)" || return 1
  # Fields after the command name, which ends with the last ')': utime and stime are the 12th and 13th.
  cpu="$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{ print $12 + $13 }')" || return 1
  rss="$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)" || return 1
  [ -n "$switches" ] && [ -n "$cpu" ] && [ -n "$rss" ] || return 1
  echo "$switches $cpu $rss"
}

# at_rest NAME OUT_FILE COMMAND...: starts COMMAND, waits for its first frame, lets it settle, measures
# `window` seconds, prints the "rest" line (or says why there is none) and waits for it to end.
at_rest() {
  local name="$1" outf="$2" pid a b ticks
  shift 2
  "$@" > "$outf" 2>/dev/null &
  pid=$!
  for _ in $(seq 300); do
    grep -q '^first_frame' "$outf" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep "$settle"
  if ! a="$(sample "$pid")"; then
    echo "at rest ($name): the window did not stay open"
    wait "$pid" 2>/dev/null || true
    return 0
  fi
  sleep "$window"
  if ! b="$(sample "$pid")"; then
    echo "at rest ($name): the window closed before the end of the measurement"
    wait "$pid" 2>/dev/null || true
    return 0
  fi
  ticks="$(getconf CLK_TCK)"
  read -r s0 c0 _ <<< "$a"
  read -r s1 c1 r1 <<< "$b"
  awk -v n="$name" -v w="$window" -v s="$((s1 - s0))" -v c="$((c1 - c0))" -v t="$ticks" -v r="$r1" 'BEGIN {
    printf "at rest (%s) over %d s: main-thread wake-ups %d, CPU %.2f s, resident memory %.1f MiB\n", n, w, s, c / t, r / 1024
    printf "rest %s %d %d %.2f %.1f\n", n, w, s, c / t, r / 1024
  }'
  wait "$pid" 2>/dev/null || true
}

at_rest hub "$home/rest-hub" "$probe" "$idle"
awk -v idle="$idle" '$1 == "threads_at_rest" { $1 = ""; print "threads alive " idle " s after the first frame:" $0 }' "$home/rest-hub"

# The baseline: the bare Qt Quick window of scripts/bench-ui.sh, given the seconds to stay idle after its
# first frame as its second argument.
bare=""
for b in "$dir/bench/ui_bare_first_frame" "$dir/tests/ui/bare_window_first_frame"; do
  if [ -x "$b" ]; then bare="$b"; break; fi
done
if [ -n "$bare" ]; then
  at_rest bare "$home/rest-bare" "$bare" 7 "$idle"
else
  echo "at rest (bare): no bare window probe built"
fi
