#!/usr/bin/env bash
# UI figures (no pass/fail): time from process start to the first frame of the main window with the
# built-in catalogue's cards, against a bare Qt Quick window with as many plain rectangles (wall clock
# and the CPU time each process used up to its first frame; the bare window also with the Hub's other
# shared libraries loaded); the cost of replacing the whole list and
# one row, each with the frame that follows; and the main window's idle CPU afterwards.
# Usage: scripts/bench-ui.sh BUILD_DIR [--quick]
set -euo pipefail
dir="${1:?build folder}"
quick="${2:-}"
probe="$dir/bench/ui_first_frame"
bare="$dir/bench/ui_bare_first_frame"
for b in "$probe" "$bare"; do
  if [ ! -x "$b" ]; then
    echo "bench-ui: $b is not built (build the targets ui_first_frame and ui_bare_first_frame)"
    exit 0
  fi
done

runs=11
idle=30
if [ "$quick" = "--quick" ]; then
  runs=5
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

# value NAME: the value of the probe output line "NAME value" on stdin.
value() { awk -v k="$1" '$1 == k { print $2 }'; }

# first_frame BINARY ARGS...: "wall_ms cpu_ms", the wall clock from just before exec to the first
# frame and the process's CPU time up to it.
first_frame() {
  local start out frame cpu
  start="$(date +%s%N)"
  out="$("$@" 2>/dev/null)" || { echo "nan nan"; return; }
  frame="$(printf '%s\n' "$out" | value first_frame_ns)"
  cpu="$(printf '%s\n' "$out" | value first_frame_cpu_ms)"
  if [ -z "$frame" ]; then echo "nan nan"; return; fi
  awk -v a="$start" -v b="$frame" -v c="${cpu:-nan}" 'BEGIN { printf "%.1f %.1f\n", (b - a) / 1e6, c }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "nan" }'; }

rows="$("$probe" 2>/dev/null | value rows)"
rows="${rows:-7}"

# The shared libraries the main window's process loads besides Qt's and the bare window's: the Hub's
# logic (HTTP and TLS, archives, signatures, XML) comes with the UI module. The bare window is also
# timed with them preloaded, which leaves the cost of the window itself.
libs() { ldd "$1" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | sort -u; }
hub_libs="$(comm -23 <(libs "$probe") <(libs "$bare") | grep -v '/libQt6' | paste -sd: -)"

# The windows take turns, so that a change in the machine's load falls on all alike.
app_wall=() app_cpu=() bare_wall=() bare_cpu=() pre_wall=() pre_cpu=()
for _ in $(seq "$runs"); do
  read -r w c < <(first_frame "$probe")
  app_wall+=("$w") app_cpu+=("$c")
  read -r w c < <(first_frame "$bare" "$rows")
  bare_wall+=("$w") bare_cpu+=("$c")
  read -r w c < <(LD_PRELOAD="$hub_libs" first_frame "$bare" "$rows")
  pre_wall+=("$w") pre_cpu+=("$c")
done
app_ms="$(printf '%s\n' "${app_wall[@]}" | median)"
bare_ms="$(printf '%s\n' "${bare_wall[@]}" | median)"
app_cpu_ms="$(printf '%s\n' "${app_cpu[@]}" | median)"
bare_cpu_ms="$(printf '%s\n' "${bare_cpu[@]}" | median)"

echo "platform: $QT_QPA_PLATFORM, scene graph: $QT_QUICK_BACKEND, runs: $runs (median)"
echo "main window first frame ($rows cards, built-in catalogue): $app_ms ms   [${app_wall[*]}]"
echo "bare window first frame ($rows plain rectangles):          $bare_ms ms   [${bare_wall[*]}]"
echo "ratio main / bare: $(ratio "$app_ms" "$bare_ms")"
echo "first_frame_ms $app_ms $bare_ms"
echo "CPU time to the first frame: main $app_cpu_ms ms, bare $bare_cpu_ms ms, ratio $(ratio "$app_cpu_ms" "$bare_cpu_ms")"
pre_ms="$(printf '%s\n' "${pre_wall[@]}" | median)"
pre_cpu_ms="$(printf '%s\n' "${pre_cpu[@]}" | median)"
echo "bare window with the Hub's $(printf '%s' "$hub_libs" | tr ':' '\n' | grep -c .) other libraries preloaded: $pre_ms ms, CPU $pre_cpu_ms ms"
echo "ratio main / bare with those libraries: $(ratio "$app_ms" "$pre_ms") (CPU $(ratio "$app_cpu_ms" "$pre_cpu_ms"))"

out="$("$probe" replace "$idle" 2>/dev/null || true)"
echo "whole-list replace (20 rows): $(printf '%s\n' "$out" | value replace_all_us) us, with the next frame $(printf '%s\n' "$out" | value replace_all_frame_us) us"
echo "one-row replace:              $(printf '%s\n' "$out" | value replace_row_us) us, with the next frame $(printf '%s\n' "$out" | value replace_row_frame_us) us"
echo "main window idle CPU over ${idle} s after them: $(printf '%s\n' "$out" | value idle_cpu_percent) %"

# Large catalogues (bench/ui_scale): the cost of one row update that adds or removes a button with 100
# and with 1,000 rows listed, frame times while scrolling through 20 and through 1,000 rows, and real
# refreshes of 100 and 1,000 applications against a local server (the longest frame gap meanwhile,
# the memory kept per application). Sizes take turns; each figure is the median of its runs.
# Lines: "row_update_us N <every row> <rows in view>", "scroll_frame_ms N <median> <worst>",
# "refresh_gap_ms N <ms>", "refresh_ms N <ms>", "memory_per_app_kb <first> <fifth> <one icon>",
# "rss_per_app_kb <first> <fifth> <one icon>", "deliveries_gap_ms 1000 <ms>".
scale="$dir/bench/ui_scale"
if [ ! -x "$scale" ]; then
  echo "bench-ui: $scale is not built (build the target ui_scale)"
  exit 0
fi
scale_runs=3
if [ "$quick" = "--quick" ]; then scale_runs=1; fi
# column FIELD: field FIELD of the lines on stdin, one a line.
column() { awk -v f="$1" '{ print $f }'; }
declare -A lines
for _ in $(seq "$scale_runs"); do
  for n in 100 1000; do lines[updates$n]+="$("$scale" updates "$n" 2>/dev/null | grep '^row_update_us')"$'\n'; done
  for n in 20 1000; do lines[scroll$n]+="$("$scale" scroll "$n" 2>/dev/null | grep '^scroll_frame_ms')"$'\n'; done
done
for n in 100 1000; do
  l="$(printf '%s' "${lines[updates$n]}" | grep .)"
  echo "row_update_us $n $(printf '%s\n' "$l" | column 3 | median) $(printf '%s\n' "$l" | column 4 | median)"
done
for n in 20 1000; do
  l="$(printf '%s' "${lines[scroll$n]}" | grep .)"
  echo "scroll_frame_ms $n $(printf '%s\n' "$l" | column 3 | median) $(printf '%s\n' "$l" | column 4 | median)"
done
"$scale" refresh 2>/dev/null | grep -E '^(refresh_ms|refresh_gap_ms|memory_per_app_kb|rss_per_app_kb) ' || echo "bench-ui: ui_scale refresh failed"
# The UI thread's own share of a refresh: the new list and one posted update per row (with a decoded
# icon each) without the logic's work, all posted at once.
"$scale" deliveries 1000 2>/dev/null | grep -E '^deliveries_(ms|gap_ms) ' || echo "bench-ui: ui_scale deliveries failed"
