#!/usr/bin/env bash
# gui-generate [--quick] [--samples N] [--parts N] [--channels N] [--max N] [--rounds R]: see gui_generate_bench.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build" gui_generate_bench >/dev/null
exec "$build/bin/gui_generate_bench" "$@"
