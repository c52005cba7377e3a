#!/usr/bin/env bash
# Builds the fuzz targets (clang-16, libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each one for SECONDS (default 60) over a copy of its seed corpus in fuzz/corpus/<target>/.
# Fails when any target finds a crash, a leak, a time-out or a broken property; the input that did it
# is kept under <build>/findings/. Prints each target's executions and coverage. --build builds the
# targets and stops. HUB_LINKER names a linker for -fuse-ld= (scripts/test.sh sets it).
# HUB_FUZZ_BUILD_DIR names a build already configured with the fuzz targets (-DHUB_FUZZ=ON; the test
# command's sanitizer build is one) to build them in; without it they get a build of their own, build-fuzz/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#   scripts/fuzz.sh --build
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-60}"
shift || true
"$root/scripts/setup.sh" "$root/scripts/packages.txt" "$root/scripts/packages-fuzz.txt"

dir="${HUB_FUZZ_BUILD_DIR:-}"
if [ -z "$dir" ]; then
  dir="$root/build-fuzz"
  CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUB_FUZZ=ON \
    ${HUB_LINKER:+-DHUB_LINKER=$HUB_LINKER} >/dev/null
fi
cmake --build "$dir" -j "$(nproc)" --target fuzz_all
[ "$secs" = --build ] && exit 0

targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(find "$dir/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' |
    sed 's/^fuzz_//' | sort)
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
findings="$dir/findings"
mkdir -p "$findings"

run_one() {
  local t="$1" secs="$2" dir="$3" work="$4" findings="$5" root="$6"
  mkdir -p "$work/$t"
  if [ -d "$root/fuzz/corpus/$t" ]; then cp -r "$root/fuzz/corpus/$t/." "$work/$t/"; fi
  # One worker per target; the targets themselves run side by side.
  # HUB_FUZZ_SEED fixes libFuzzer's random seed (the test command does, so that its short run repeats).
  if "$dir/fuzz/fuzz_$t" ${HUB_FUZZ_SEED:+-seed=$HUB_FUZZ_SEED} -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$t-" "$work/$t" >"$work/$t.log" 2>&1; then
    echo "ok $t"
  else
    echo "FAIL $t"
  fi
}
export -f run_one
printf '%s\n' "${targets[@]}" |
  xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} "$secs" "$dir" "$work" "$findings" "$root" >"$work/results"

failed=0
printf '%-18s %12s %8s %8s %s\n' target executions cov features result
for t in "${targets[@]}"; do
  log="$work/$t.log"
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || true)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || true)
  result=$(grep -E "^(ok|FAIL) $t\$" "$work/results" | cut -d' ' -f1)
  printf '%-18s %12s %8s %8s %s\n' "$t" "${execs:--}" "${cov:--}" "${ft:--}" "$result"
  if [ "$result" != ok ]; then
    failed=1
    echo "---- $t:"
    grep -E 'ERROR|SUMMARY|Test unit written|deadly signal|timeout' "$log" | head -20 || tail -30 "$log"
  fi
done
if ((failed)); then
  echo "fuzzing found a problem; inputs are in $findings"
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, ${secs} s each, nothing found"
