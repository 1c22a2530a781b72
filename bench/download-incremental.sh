#!/usr/bin/env bash
# download-incremental [--quick] [--samples N] [--rounds R]: a second download after the
# recorder added about 1,000 samples to the log of the download benchmark; the baseline is
# the first download of the same log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
if ! log=$("$root/scripts/build" converter corvane-devsim download_bench 2>&1); then
  echo "$log" | tail -30
  echo "download-incremental: the build failed" >&2
  exit 1
fi
exec "$build/bin/download_bench" incremental "$@"
