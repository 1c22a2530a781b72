#!/usr/bin/env bash
# chartmodel [--quick] [--rows N] [--channels N] [--gaps N] [--notes N] [--rounds R]: see chartmodel_bench.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
if ! log=$("$root/scripts/build" chartmodel_bench 2>&1); then
  echo "$log" | tail -30
  echo "chartmodel: the build failed" >&2
  exit 1
fi
exec "$build/bin/chartmodel_bench" "$@"
