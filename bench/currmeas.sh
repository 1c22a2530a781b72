#!/usr/bin/env bash
# currmeas [--quick] [--devices N] [--channels N] [--seconds S] [--interval MS]: see gui_currmeas_bench.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build" corvane-devsim gui_currmeas_bench >/dev/null
exec "$build/bin/gui_currmeas_bench" "$@"
