#!/usr/bin/env bash
# print [--quick] [--rows N] [--channels N] [--rounds R] [--only corvane|baseline]: see print_bench.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build" print_bench >/dev/null
exec "$build/bin/print_bench" "$@"
