#!/usr/bin/env bash
# Runs every benchmark of a build folder and the UI and start-up scripts, then prints one table of the
# figures, each against its baseline: figure | hub | baseline | ratio | bound. Figures only: a ratio
# past its bound is marked, never failed. The raw output of every run is kept in BUILD_DIR/bench-out.
# Usage: scripts/bench.sh BUILD_DIR [--quick]
#   --quick: shorter runs (smaller download, fewer start-ups, a shorter rest), for scripts/test.sh.
#
# From scripts/bench-first-frame.sh it reads the lines
#   "first_frame <platform> <hub ms> <same-elements ms> <rectangles ms> <hub/same> <hub/rect>";
# from scripts/bench-startup.sh: "rest <hub|bare> <seconds> <wake-ups> <CPU seconds> <RSS MiB>".
set -uo pipefail
dir="${1:?build folder}"
quick="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
out="$dir/bench-out"
rm -rf "$out"
mkdir -p "$out"

shopt -s nullglob
for b in "$dir"/bench/*_bench; do
  name="$(basename "$b")"
  args=(--benchmark_out="$out/$name.json" --benchmark_out_format=json)
  if [ "$quick" = "--quick" ]; then
    HUB_BENCH_QUICK=1 "$b" --benchmark_min_time=0.05 "${args[@]}" > "$out/$name.txt" 2>&1 || echo "$name failed (see $out/$name.txt)"
  else
    "$b" "${args[@]}" > "$out/$name.txt" 2>&1 || echo "$name failed (see $out/$name.txt)"
  fi
done
for s in "$here"/bench-*.sh; do
  name="$(basename "$s" .sh)"
  "$s" "$dir" "$quick" > "$out/$name.txt" 2>&1 || echo "$name failed (see $out/$name.txt)"
done

python3 - "$out" "$quick" <<'PY'
import json, os, re, sys

out, quick = sys.argv[1], sys.argv[2]

def load(name):
    try:
        with open(os.path.join(out, name + ".json")) as f:
            return {b["name"]: b for b in json.load(f)["benchmarks"]}
    except (OSError, ValueError, KeyError):
        return {}

def text(name):
    try:
        with open(os.path.join(out, name + ".txt")) as f:
            return f.read()
    except OSError:
        return ""

def ms(b):
    """A benchmark's real time in milliseconds."""
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * scale

rows = []
used = set()

def row(figure, hub, base, unit, bound=None, note="", ratio=None):
    """One line of the table; ratio defaults to hub / base (give it when it is a median of ratios)."""
    if ratio is None:
        ratio = hub / base if hub is not None and base else None
    mark = ""
    if ratio is not None and bound is not None and ratio > bound:
        mark = "  over"
    rows.append((figure, fmt(hub, unit), fmt(base, unit), "-" if ratio is None else f"{ratio:.2f}",
                 ("-" if bound is None else f"<= {bound:g}") + mark, note))

def fmt(v, unit):
    if v is None:
        return "n/a"
    if isinstance(v, str):
        return v
    if abs(v) >= 100 or v == int(v):
        return f"{v:.0f} {unit}".strip()
    return f"{v:.3g} {unit}".strip()

def bench(file, name):
    b = load(file).get(name)
    if b is not None:
        used.add((file, name))
    return b

# The Hub's first frame, exec to the first frame on screen, against a window of the same elements and
# picture (the bound) and a window of as many rectangles (scripts/bench-first-frame.sh).
names = {"offscreen": "offscreen", "xcb": "Xvfb"}
for m in re.finditer(r"^first_frame (\w+) ([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+)$", text("bench-first-frame"),
                     re.M):
    plat, hub, same, rect, r_same, r_rect = m.group(1), *map(float, m.groups()[1:])
    where = names.get(plat, plat)
    row(f"first frame, {where} (vs same-elements window)", hub, same, "ms", 1.15, "median of per-round ratios",
        ratio=r_same)
    row(f"first frame, {where} (vs window of rectangles)", hub, rect, "ms", None, "", ratio=r_rect)

# At rest.
rest = {}
for m in re.finditer(r"^rest (\w+) (\d+) (\d+) ([0-9.]+) ([0-9.]+)", text("bench-startup"), re.M):
    rest[m.group(1)] = (int(m.group(2)), int(m.group(3)), float(m.group(4)), float(m.group(5)))
h, b = rest.get("hub"), rest.get("bare")
secs = h[0] if h else (b[0] if b else 0)
row(f"main-thread wake-ups in {secs} s at rest", h[1] if h else None, b[1] if b else None, "", None, "none wanted at rest")
row(f"CPU in {secs} s at rest", h[2] if h else None, b[2] if b else None, "s")
row("resident memory at rest", h[3] if h else None, b[3] if b else None, "MiB")

# Download and verify against curl -o and a standalone libsodium check.
hub_dl = bench("install_bench", "BM_HubDownloadAndVerify/iterations:3/manual_time")
curl_dl = bench("install_bench", "BM_CurlAndStandaloneVerify/iterations:3/manual_time")
mib = re.search(r"file: (\d+) MiB", text("install_bench"))
size = f" ({mib.group(1)} MiB)" if mib else ""
row("download + verify" + size + " (vs curl -o + libsodium)", ms(hub_dl) if hub_dl else None,
    ms(curl_dl) if curl_dl else None, "ms")
if hub_dl and curl_dl:
    row("  peak RSS while verifying", hub_dl.get("peak_rss_MiB"), curl_dl.get("peak_rss_MiB"), "MiB")

# A log call against formatting the same line.
log = bench("log_bench", "BM_LogInfoAccepted/real_time")
fmt_line = bench("log_bench", "BM_FormatSameLine")
row("log call, accepted INFO (vs formatting the line)", log and log.get("call_ns"), fmt_line and ms(fmt_line) * 1e6,
    "ns", None, "a whole backlog from an idle writer")
filtered = bench("log_bench", "BM_LogDebugFilteredOut")
row("log call, filtered out", filtered and ms(filtered) * 1e6, None, "ns")
burst = bench("log_bench", "BM_LogBurstEightThreads/iterations:1/real_time")
fburst = bench("log_bench", "BM_FormatBurstEightThreads/iterations:1/real_time")
if burst:
    row("200,000 lines from 8 threads (vs formatting them)", ms(burst), fburst and ms(fburst), "ms")
    row("  longest single call (vs formatting)", burst.get("longest_call_us") / 1000,
        fburst and fburst.get("longest_call_us") / 1000, "ms", None,
        f"calls over 1 ms: {burst.get('calls_over_1ms', 0):.0f} vs {fburst.get('calls_over_1ms', 0):.0f}" if fburst else "")
    row("  lines dropped", burst.get("dropped"), None, "")

# The readers against pugixml's parse of the same text: 2x at most, the manifest reader with a margin.
for name, what, bound in (("BM_RatioBuiltinManifest", "manifest reader, built-in manifest", 1.7),
                          ("BM_RatioReleaseFeed200", "release feed reader, 200 items", 2),
                          ("BM_RatioAppcast200", "appcast reader, 200 items", 2)):
    b = bench("catalogue_parse_bench", name)
    row(what + " (vs pugixml parse)", b and b.get("reader_us"), b and b.get("pugixml_us"), "us", bound)
    if name == "BM_RatioBuiltinManifest":
        # What a list of owned strings costs at the least: the reader's pass and one copy of the list.
        f = bench("catalogue_parse_bench", "BM_RatioManifestLeastCost")
        row("  its least cost: reader pass + a copy of the list", f and f.get("reader_us"), f and f.get("pugixml_us"),
            "us", None, "no reader of this list can go below it")
for name in ("BM_ParseBuiltinManifest", "BM_PugixmlBuiltinManifest", "BM_ReadReleaseFeed200", "BM_ReadAppcast200",
             "BM_PugixmlReleaseFeed200"):
    used.add(("catalogue_parse_bench", name))

# The refresh at 10, 100 and 1,000 applications: against 10 applications scaled linearly.
ref = {n: bench("refresh_scale_bench", f"BM_CatalogueRefresh/{n}/iterations:1/real_time") for n in (10, 100, 1000)}
r10 = ref[10]
for n in (10, 100, 1000):
    b = ref[n]
    base = r10 and ms(r10) * n / 10
    row(f"refresh, {n} apps (vs 10 apps x {n // 10})", b and ms(b), base if n != 10 else None, "ms", 1.2 if n != 10 else None)
    if b:
        rows.append((f"  peak RSS / threads / sockets, {n} apps",
                     f"{b.get('peak_rss_MB', 0):.0f} MiB / {b.get('max_threads', 0):.0f} / {b.get('max_sockets', 0):.0f}",
                     "-", "-", "sockets <= 8" + ("  over" if b.get("max_sockets", 0) > 8 else ""), ""))

# The refresh of 1,000 applications against curl fetching the same 1,001 URLs over as many connections:
# the first refresh (rows built, icon files written) and a second one (medians of per-round ratios).
vs = bench("refresh_scale_bench", next((k for k in load("refresh_scale_bench") if k.startswith("BM_RefreshVsCurl")),
                                       "BM_RefreshVsCurl"))
if vs:
    conns = f"{vs.get('connections', 6):.0f}"
    row(f"refresh, 1,000 apps, first (vs curl, same 1,001 URLs, {conns} connections)", vs.get("first_ms"),
        vs.get("curl_ms"), "ms", 3, "", ratio=vs.get("first_vs_curl"))
    row(f"refresh, 1,000 apps, again (vs curl, same 1,001 URLs, {conns} connections)", vs.get("later_ms"),
        vs.get("curl_ms"), "ms", 3, "", ratio=vs.get("later_vs_curl"))


# Large catalogues in the main window (scripts/bench-ui.sh, bench/ui_scale).
ui = text("bench-ui")
def ui_figures(name, count):
    return {int(m.group(1)): [float(v) for v in m.group(2).split()]
            for m in re.finditer(rf"^{name} (\d+)((?: [0-9.]+){{{count}}})\s*$", ui, re.M)}
upd, scr = ui_figures("row_update_us", 2), ui_figures("scroll_frame_ms", 2)
gap, ui_gap = ui_figures("refresh_gap_ms", 1), ui_figures("deliveries_gap_ms", 1)
mem = re.search(r"^memory_per_app_kb ([0-9.]+) ([0-9.]+) ([0-9.]+)", ui, re.M)
u1000, u100 = upd.get(1000), upd.get(100)
row("row update adding a button, 1,000 cards (vs 100)", u1000 and u1000[0], u100 and u100[0], "us", 1.2)
row("  the same on cards in view", u1000 and u1000[1], u100 and u100[1], "us", 1.2)
s1000, s20 = scr.get(1000), scr.get(20)
row("median frame scrolling, 1,000 apps (vs 20 apps)", s1000 and s1000[0], s20 and s20[0], "ms", 1.2)
row("  worst frame", s1000 and s1000[1], s20 and s20[1], "ms")
row("longest frame gap, refresh of 1,000 apps (vs 100 ms)", gap.get(1000, [None])[0], 100.0, "ms", 1)
row("  the UI thread's own share (1,000 posted rows)", ui_gap.get(1000, [None])[0], 100.0, "ms", 1)
row("memory per app, 1,000 apps (vs 20 KB)", mem and float(mem.group(1)), 20.0, "KB", 1)
row("  after five refreshes / one icon for all", mem and f"{float(mem.group(2)):.3g} / {float(mem.group(3)):.3g} KB",
    None, "")

# Pairs inside one benchmark.
keep = bench("blocking_pool_bench", "BM_BlockingJobWithKeepAlive")
fresh = bench("blocking_pool_bench", "BM_BlockingJobStartingAThread")
row("blocking job, pool thread kept (vs a thread each)", keep and ms(keep) * 1e3, fresh and ms(fresh) * 1e3, "us", 1)

# Every other benchmark, without a baseline.
for file in sorted(f[:-5] for f in os.listdir(out) if f.endswith(".json")):
    for name, b in load(file).items():
        if (file, name) in used or b.get("run_type") == "aggregate":
            continue
        row(f"{file}: {name}", ms(b), None, "ms")

head = ("figure", "hub", "baseline", "ratio", "bound")
table = [head] + [r[:5] for r in rows]
width = [max(len(r[i]) for r in table) for i in range(5)]
print(f"benchmarks{' (quick)' if quick == '--quick' else ''}; raw output in {out}")
for i, r in enumerate(table):
    line = " | ".join(c.ljust(width[k]) for k, c in enumerate(r))
    note = rows[i - 1][5] if i > 0 else ""
    print(line + ("   " + note if note else ""))
    if i == 0:
        print("-+-".join("-" * w for w in width))
PY
