#!/usr/bin/env bash
# gui-graph [--quick] [--rows N] [--channels N] [--notes N] [--moves N] [--rounds R]: see gui_graph_bench.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build" gui_graph_bench >/dev/null
exec "$build/bin/gui_graph_bench" "$@"
