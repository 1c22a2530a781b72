#!/usr/bin/env bash
# convert [--quick] [--samples N] [--channels N] [--rounds R]: one part converted from raw
# files by the converter library (through TDBConverter) beside the same rows inserted
# directly through the SQLite C API.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
if ! log=$("$root/scripts/build" converter convert_bench 2>&1); then
  echo "$log" | tail -30
  echo "convert: the build failed" >&2
  exit 1
fi
exec "$build/bin/convert_bench" "$@"
