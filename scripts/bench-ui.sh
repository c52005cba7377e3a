#!/usr/bin/env bash
# UI figures (no pass/fail): time from process start to the first frame of the main window with the
# built-in catalogue, against a bare Qt Quick window with as many plain rectangles, and the main
# window's idle CPU after its first frame.
# Usage: scripts/bench-ui.sh BUILD_DIR [--quick]
set -euo pipefail
dir="${1:?build folder}"
quick="${2:-}"
probe="$dir/tests/ui/mainwindow_first_frame"
bare="$dir/tests/ui/bare_window_first_frame"
for b in "$probe" "$bare"; do
  if [ ! -x "$b" ]; then
    echo "bench-ui: $b is not built (build the targets mainwindow_first_frame and bare_window_first_frame)"
    exit 0
  fi
done

runs=7
idle=30
if [ "$quick" = "--quick" ]; then
  runs=3
  idle=5
fi

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  chmod 0700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
# A private home, so that nothing the window's start touches lands in the user's folders.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"

# first_frame BINARY ARGS...: milliseconds from just before exec to the first frame.
first_frame() {
  local start out frame
  start="$(date +%s%N)"
  out="$("$@" 2>/dev/null)" || { echo "nan"; return; }
  frame="$(printf '%s\n' "$out" | awk '$1 == "first_frame_ns" { print $2 }')"
  if [ -z "$frame" ]; then echo "nan"; return; fi
  awk -v a="$start" -v b="$frame" 'BEGIN { printf "%.1f\n", (b - a) / 1e6 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

rows="$("$probe" 2>/dev/null | awk '$1 == "rows" { print $2 }')"
rows="${rows:-7}"

app_times=()
bare_times=()
for _ in $(seq "$runs"); do
  app_times+=("$(first_frame "$probe")")
  bare_times+=("$(first_frame "$bare" "$rows")")
done
app_ms="$(printf '%s\n' "${app_times[@]}" | median)"
bare_ms="$(printf '%s\n' "${bare_times[@]}" | median)"
ratio="$(awk -v a="$app_ms" -v b="$bare_ms" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "nan" }')"

echo "platform: $QT_QPA_PLATFORM, scene graph: $QT_QUICK_BACKEND, runs: $runs (median)"
echo "main window first frame ($rows rows, built-in catalogue): $app_ms ms   [${app_times[*]}]"
echo "bare window first frame ($rows plain rectangles):         $bare_ms ms   [${bare_times[*]}]"
echo "ratio main / bare: $ratio"

cpu="$("$probe" "$idle" 2>/dev/null | awk '$1 == "idle_cpu_percent" { print $2 }')"
echo "main window idle CPU over ${idle} s after the first frame: ${cpu:-nan} %"
