#!/usr/bin/env bash
# Installs what is missing, builds the Hub and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUB_BUILD_TESTS=OFF -DHUB_BUILD_BENCH=OFF
cmake --build "$root/build" --target brindlecot-hub
exec "$root/build/app/brindlecot-hub"
