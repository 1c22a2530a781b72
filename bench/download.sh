#!/usr/bin/env bash
# download [--quick] [--samples N] [--rounds R]: a first download of a log of about 2,000,000
# samples x 8 channels in 20 parts from corvane-devsim, beside the same raw files fetched
# with a plain libcurl loop and converted by the converter library alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
if ! log=$("$root/scripts/build" converter corvane-devsim download_bench 2>&1); then
  echo "$log" | tail -30
  echo "download: the build failed" >&2
  exit 1
fi
exec "$build/bin/download_bench" first "$@"
