#!/usr/bin/env bash
# gui-refgraph [--quick] [--rows N] [--channels N] [--notes N] [--adds N] [--rounds R]: see gui_refgraph_bench.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build" gui_refgraph_bench >/dev/null
exec "$build/bin/gui_refgraph_bench" "$@"
