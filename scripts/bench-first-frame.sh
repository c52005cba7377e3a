#!/usr/bin/env bash
# First-frame figures (no pass/fail): the built brindlecot-hub from exec to its first frame on screen,
# against two baselines started the same way, offscreen and (when Xvfb is there) under X11:
#   - same_elements_window: a Qt Quick window with the same kinds of elements and the same first
#     picture as the Hub's (header texts, the scroll view, seven cards with their SVG icons, texts and
#     buttons, the footer), without Hub code or Hub libraries;
#   - ui_bare_first_frame: a bare window of as many plain rectangles.
# Each program runs with bench/first_frame_shim.so preloaded, which notes the time of the first flush
# of the window's pixels and ends the process there. The programs take turns (one round is one run of
# each, the order turning every round), so that the load of a shared machine falls on all alike; the
# figures are medians over the rounds, the ratios medians of each round's own ratio.
#
# The network is unreachable: the script runs in a private network namespace with only loopback up
# (unshare -n), and every proxy variable names a closed loopback port, so no server's timing enters.
# Without namespaces (no privilege), only the proxies keep requests off the network; it says so.
#
# Usage: scripts/bench-first-frame.sh BUILD_DIR [--quick]
# Besides readable lines, one line per platform for scripts/bench.sh:
#   first_frame <platform> <hub ms> <same-elements ms> <rectangles ms> <hub/same ratio> <hub/rect ratio>
set -euo pipefail
dir="$(cd "${1:?build folder}" && pwd)"
quick="${2:-}"
hub="$dir/app/brindlecot-hub"
same="$dir/bench/same_elements_window"
rect="$dir/bench/ui_bare_first_frame"
shim="$dir/bench/first_frame_shim.so"
for b in "$hub" "$same" "$rect" "$shim"; do
  if [ ! -e "$b" ]; then
    echo "bench-first-frame: $b is not built"
    exit 0
  fi
done

if [ -z "${HUB_BENCH_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  export HUB_BENCH_NETNS=1
  exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
if [ -n "${HUB_BENCH_NETNS:-}" ]; then
  network="private network namespace, loopback only"
else
  network="no private network namespace (unshare -n refused); requests go to closed proxies"
fi

runs=24
if [ "$quick" = "--quick" ]; then runs=7; fi

home="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/runtime"
chmod 0700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config"
export XDG_RUNTIME_DIR="$home/runtime"
for v in http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY; do export "$v=http://127.0.0.1:9"; done
unset no_proxy NO_PROXY BRINDLECOT_LOG QT_SCALE_FACTOR
export NO_COLOR=1 QT_QUICK_BACKEND=software

platforms="offscreen"
if command -v Xvfb > /dev/null; then
  # Xvfb picks a free display number and writes it to the file once it is ready.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$home/display" > /dev/null 2>&1 &
  xvfb_pid=$!
  display=""
  for _ in $(seq 100); do
    display="$(tr -dc 0-9 < "$home/display" 2>/dev/null || true)"
    [ -n "$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$display" ]; then
    platforms="offscreen xcb"
    export DISPLAY=":$display"
  fi
fi

echo "network: $network; scene graph: $QT_QUICK_BACKEND; rounds: $runs per platform (medians)"
python3 - "$runs" "$platforms" "$shim" "$hub" "$same" "$rect" "$home" <<'PY'
import os, statistics, subprocess, sys, time

runs, platforms, shim, hub, same, rect, home = sys.argv[1:]
runs = int(runs)
programs = [("hub", [hub]), ("same", [same]), ("rect", [rect, "7"])]
names = {"hub": "brindlecot-hub", "same": "same-elements window", "rect": "rectangles window"}

def hub_libraries():
    """Shared libraries the Hub's executable loads that the same-elements window does not."""
    def libs(path):
        out = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
        return {l.split()[2] for l in out.splitlines() if "=>" in l and len(l.split()) > 2 and l.split()[2].startswith("/")}
    return sorted(libs(hub) - libs(same))

def run_once(cmd, platform, extra=None, grab=None):
    out = os.path.join(home, "first-frame.txt")
    if os.path.exists(out):
        os.remove(out)
    env = dict(os.environ, QT_QPA_PLATFORM=platform, HUB_FIRST_FRAME_OUT=out)
    env["LD_PRELOAD"] = ":".join([shim] + (extra or []))
    if grab:
        env["HUB_FIRST_FRAME_GRAB"] = grab
    env["HUB_FIRST_FRAME_T0"] = str(time.monotonic_ns())
    try:
        subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    try:
        with open(out) as f:
            words = f.read().split()
        return float(words[1]), float(words[3]), float(words[5])
    except (OSError, IndexError, ValueError):
        return None

def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    if parts[0] != b"P6":
        return None
    w, h = int(parts[1]), int(parts[2])
    return w, h, parts[4][: w * h * 3]

def picture_difference(platform):
    """Share of pixels whose colour differs by more than 24 in a channel between the two first frames."""
    a, b = os.path.join(home, "hub.ppm"), os.path.join(home, "same.ppm")
    if run_once([hub], platform, grab=a) is None or run_once([same], platform, grab=b) is None:
        return None
    try:
        pa, pb = read_ppm(a), read_ppm(b)
    except (OSError, ValueError, IndexError):
        return None
    if not pa or not pb or pa[:2] != pb[:2]:
        return None
    da, db = pa[2], pb[2]
    n = len(da) // 3
    differing = sum(1 for i in range(0, n * 3, 3)
                    if max(abs(da[i] - db[i]), abs(da[i + 1] - db[i + 1]), abs(da[i + 2] - db[i + 2])) > 24)
    return 100.0 * differing / n

extra = hub_libraries()
print(f"the Hub loads {len(extra)} shared {'library' if len(extra) == 1 else 'libraries'} the same-elements window does not:",
      " ".join(os.path.basename(l) for l in extra) or "none")
for platform in platforms.split():
    # One unmeasured start of each first: caches (fonts, QML, the page cache) are warm for every round.
    for _, cmd in programs:
        run_once(cmd, platform)
    times = {k: [] for k, _ in programs}
    cpu = {k: [] for k, _ in programs}
    ui = {k: [] for k, _ in programs}
    preloaded = []
    ratio_same, ratio_rect = [], []
    for r in range(runs):
        order = programs[r % 3:] + programs[: r % 3]
        got = {}
        for key, cmd in order:
            res = run_once(cmd, platform)
            if res is not None:
                got[key] = res
                times[key].append(res[0])
                cpu[key].append(res[1])
                ui[key].append(res[2])
        if extra:
            res = run_once([same], platform, extra=extra)
            if res is not None:
                preloaded.append(res[0])
        if "hub" in got and "same" in got:
            ratio_same.append(got["hub"][0] / got["same"][0])
        if "hub" in got and "rect" in got:
            ratio_rect.append(got["hub"][0] / got["rect"][0])
    med = lambda v: statistics.median(v) if v else float("nan")
    print(f"{platform}:")
    for key, _ in programs:
        print(f"  {names[key]:<22} first frame {med(times[key]):8.1f} ms   CPU to it {med(cpu[key]):7.1f} ms"
              f" (UI thread {med(ui[key]):7.1f} ms)   ({len(times[key])} runs)")
    print(f"  brindlecot-hub / same-elements window: {med(ratio_same):.3f}   / rectangles window: {med(ratio_rect):.3f}")
    print(f"    CPU to the first frame: {med(cpu['hub']) / med(cpu['same']):.3f} / {med(cpu['hub']) / med(cpu['rect']):.3f};"
          f" the UI thread's: {med(ui['hub']) / med(ui['same']):.3f} / {med(ui['hub']) / med(ui['rect']):.3f}")
    if preloaded:
        print(f"  same-elements window with the Hub's other libraries preloaded: {med(preloaded):.1f} ms"
              f" (brindlecot-hub / that: {med(times['hub']) / med(preloaded):.3f})")
    diff = picture_difference(platform)
    if diff is not None:
        print(f"  first pictures: {diff:.2f} % of the pixels differ between brindlecot-hub and the same-elements window")
    print(f"first_frame {platform} {med(times['hub']):.1f} {med(times['same']):.1f} {med(times['rect']):.1f}"
          f" {med(ratio_same):.3f} {med(ratio_rect):.3f}")
PY
