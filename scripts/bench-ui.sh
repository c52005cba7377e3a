#!/usr/bin/env bash
# UI figures (no pass/fail): the cost of replacing the whole list and one row, each with the frame that
# follows, and the main window's idle CPU afterwards; then large catalogues (below). The built Hub's
# first frame is timed by bench-first-frame.sh.
# Usage: scripts/bench-ui.sh BUILD_DIR [--quick]
set -euo pipefail
dir="${1:?build folder}"
quick="${2:-}"
probe="$dir/bench/ui_first_frame"
if [ ! -x "$probe" ]; then
  echo "bench-ui: $probe is not built (build the target ui_first_frame)"
  exit 0
fi

idle=30
if [ "$quick" = "--quick" ]; then idle=5; fi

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

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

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
