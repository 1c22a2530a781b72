#!/usr/bin/env bash
# loader [--quick] [--devices N] [--groups N] [--logs N] [--limit N] [--rounds R]: see loader_bench.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build" loader_bench >/dev/null
exec "$build/bin/loader_bench" "$@"
