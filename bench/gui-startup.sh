#!/usr/bin/env bash
# gui-startup [--quick] [--devices N] [--groups N] [--logs N] [--limit N] [--rounds R]: see gui_startup_bench.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build" gui_startup_bench >/dev/null
exec "$build/bin/gui_startup_bench" "$@"
