#!/usr/bin/env bash
# import [--quick] [--samples N] [--channels N] [--rounds R] [--copy-probe]: a database export written by
# corvane-devsim (2 groups x 3 logs x 3 parts; about 200 MB, 20 MB with --quick) imported into
# an empty data folder through TDataImport, beside `cp -r` of the same folder in the same run
# (see import_bench.cpp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
samples=72000 channels=16 rounds=5 probe=
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) samples=7200; rounds=3 ;;
    --samples) samples=$2; shift ;;
    --channels) channels=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --copy-probe) probe=--copy-probe ;;
    *) echo "usage: bench/run import [--quick] [--samples N] [--channels N] [--rounds R] [--copy-probe]" >&2; exit 2 ;;
  esac
  shift
done
if ! log=$("$root/scripts/build" converter corvane-devsim import_bench 2>&1); then
  echo "$log" | tail -30
  echo "import: the build failed" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench-import.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The event log file and any trash stay in the bench folder.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/xdg"
"$build/bin/corvane-devsim" export --db "$work/export" --groups 2 --logs 3 --parts 3 \
  --samples "$samples" --channels "$channels" >/dev/null
size=$(du -sb "$work/export" | cut -f1)
echo "export: $(awk -v s="$size" 'BEGIN { printf "%.1f MB", s / 1e6 }'), $(find "$work/export" -type f | wc -l) files"
"$build/bin/import_bench" "$work/export" "$work/run" --rounds "$rounds" $probe
