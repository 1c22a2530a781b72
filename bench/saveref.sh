#!/usr/bin/env bash
# saveref [--quick] [--rows N] [--channels N] [--rounds R]: see saveref_bench.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
if ! log=$("$root/scripts/build" saveref_bench 2>&1); then
  echo "$log" | tail -30
  echo "saveref: the build failed" >&2
  exit 1
fi
exec "$build/bin/saveref_bench" "$@"
