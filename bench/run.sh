#!/bin/sh
# run.sh - run every benchmark against the build folder given (default
# build) and print the table; make bench calls it.  Further arguments go to
# bench/e2e.py (--quick, --only=..., --runs=N, --doors=N).
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
[ $# -gt 0 ] && shift
exec /usr/bin/python3 bench/e2e.py "$build" "$@"
