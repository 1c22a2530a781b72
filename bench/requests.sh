#!/usr/bin/env bash
# requests [--quick] [--requests N] [--rounds R]: information and log-list requests against
# corvane-devsim, the program's classes beside a minimal libcurl loop.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
"$root/scripts/build" corvane-devsim requests_bench >/dev/null
exec "$build/bin/requests_bench" "$@"
