#!/bin/bash
# Run the fuzz targets, each from its seed corpus (CMake builds them:
# make fuzz, or the test suite's fuzz_build).
#
#   fuzz/run.sh            every target for FUZZ_SECONDS (default 180) each
#   fuzz/run.sh --short    every target for a few seconds, side by side
#                          (the test suite's run, so the targets cannot rot)
#   fuzz/run.sh TARGET...  only the named targets
#
# FUZZ_BUILD names the folder that holds the targets (default
# build-fuzz/fuzz in the source tree, where make fuzz builds them).  New
# inputs found go to FUZZ_BUILD/corpus, never into the seeds under
# fuzz/corpus; crash inputs go to FUZZ_BUILD/artifacts.  The scratch
# folders of the drop-file targets are made in /dev/shm when it is there.
set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD:-$SRC/build-fuzz/fuzz}
SHORT=0
TARGETS=()
for arg in "$@"; do
  case $arg in
    --short) SHORT=1 ;;
    *) TARGETS+=("$arg") ;;
  esac
done
ALL=(dorinfo doorsys sfdoors chain callinfo door32 bbsdev exitinfo telnet keys nodes sysop_door sysop_client)
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=("${ALL[@]}")
if [ $SHORT = 1 ]; then SECONDS_EACH=${FUZZ_SECONDS:-4}; else SECONDS_EACH=${FUZZ_SECONDS:-180}; fi

for t in "${TARGETS[@]}"; do
  [ -x "$BUILD/fuzz_$t" ] || { echo "fuzz: no $BUILD/fuzz_$t (make fuzz builds the targets)"; exit 1; }
done
mkdir -p "$BUILD/corpus" "$BUILD/artifacts"

# Start a job in the background, no more than JOBS at once.
JOBS=${FUZZ_JOBS:-$(nproc)}
spawn() {
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
  "$@" &
}

max_len() {
  case $1 in
    exitinfo) echo 4096 ;;
    telnet|keys) echo 2048 ;;
    sysop_door|sysop_client) echo 4096 ;;
    *) echo 16384 ;;
  esac
}

scratch=/dev/shm
[ -d "$scratch" ] && [ -w "$scratch" ] || scratch=${TMPDIR:-/tmp}

# One target: fuzz from the seeds, keep the log, print one summary line.
run_one() {
  local t=$1 log="$BUILD/fuzz_$t.log"
  mkdir -p "$BUILD/corpus/$t" "$SRC/fuzz/corpus/$t"
  local rc=0
  TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    "$BUILD/fuzz_$t" -max_total_time="$SECONDS_EACH" -max_len="$(max_len "$t")" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$BUILD/artifacts/$t-" \
      "$BUILD/corpus/$t" "$SRC/fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
  local runs secs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ $rc = 0 ]; then
    printf 'fuzz %-9s ok      %10s runs in %ss (%s/s)\n' "$t" "${runs:-?}" "$SECONDS_EACH" "${secs:-?}"
  else
    printf 'fuzz %-9s FAILED  (exit %d); see %s\n' "$t" "$rc" "$log"
    grep -m 20 -E 'ERROR|SUMMARY|abort|not terminated|unexpected|changed|became|rewritten|gave|pending|depend' "$log" || true
  fi
  return $rc
}

# run_one in the background, noting a failure for the caller.
sh_run_one() { run_one "$1" || touch "$BUILD/failed"; }

failed=0
if [ $SHORT = 1 ]; then
  rm -f "$BUILD/failed"
  for t in "${TARGETS[@]}"; do spawn sh_run_one "$t"; done
  wait
  [ ! -f "$BUILD/failed" ] || failed=1
else
  for t in "${TARGETS[@]}"; do run_one "$t" || failed=1; done
fi
[ $failed = 0 ] && echo "fuzz: every target ran clean" || echo "fuzz: a target failed"
exit $failed
