#!/usr/bin/env bash
# report [--quick] [--samples N] [--parts N] [--channels N] [--max N] [--rounds R]: see report_bench.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build" report_bench >/dev/null
exec "$build/bin/report_bench" report "$@"
