#!/usr/bin/env bash
# Start-up figures (no pass/fail): the time of each start-up step of the real Hub before its window,
# the first frame, and the threads still alive once the Hub is at rest.
# Usage: scripts/bench-startup.sh BUILD_DIR [--quick]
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
if [ "$quick" = "--quick" ]; then
  runs=3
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
      if (order[i] != "7_main_window" && order[i] != "16_show_window") before += m
    }
    printf "  %-30s %8.2f\n", "steps besides the window (1-6, 8-15)", before
    printf "  %-30s %8.2f\n", "first frame", median(ff)
  }' "$out"
"$probe" "$idle" 2>/dev/null | awk -v idle="$idle" '$1 == "threads_at_rest" { $1 = ""; print "threads alive " idle " s after the first frame:" $0 }'
