#!/usr/bin/env bash
# convert [--quick] [--samples N] [--channels N] [--rounds R]: one part converted from raw
# files by the converter library (through TDBConverter) beside the same rows inserted
# directly through the SQLite C API.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build" converter convert_bench >/dev/null
exec "$build/bin/convert_bench" "$@"
