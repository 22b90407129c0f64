#!/bin/bash
# Build the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and run each from its seed corpus.
#
#   fuzz/run.sh            every target for FUZZ_SECONDS (default 180) each
#   fuzz/run.sh --short    every target for a few seconds, side by side
#                          (the test suite's run, so the targets cannot rot)
#   fuzz/run.sh TARGET...  only the named targets
#
# FUZZ_BUILD names the build folder (default build-fuzz in the source
# tree).  New inputs found go to FUZZ_BUILD/corpus, never into the seeds
# under fuzz/corpus; crash inputs go to FUZZ_BUILD/artifacts.  The scratch
# folders of the drop-file targets are made in /dev/shm when it is there.
# The drop-file targets run the real kit, files and console grid on the
# kit tests' fake platform (tests/support), so they follow its interface.
set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD:-$SRC/build-fuzz}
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

CXX=${FUZZ_CXX:-clang++}
command -v "$CXX" >/dev/null || { echo "fuzz: $CXX not found (make deps installs clang)"; exit 1; }
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CXXFLAGS="-std=c++20 -g -O1 -Wall -Wextra -Werror $SAN -I$SRC/kit -I$SRC/platform -I$SRC/sysop -I$SRC/fuzz -I$SRC/tests/support"
KIT_FLAGS="-fno-exceptions -fno-rtti"

mkdir -p "$BUILD/obj" "$BUILD/corpus" "$BUILD/artifacts"

# Compile one source to an object when the object is older than it (or
# than any header, which is cheap enough to check wholesale).
newest_header=$(ls -t "$SRC"/kit/*.h "$SRC"/platform/*.h "$SRC"/sysop/*.h "$SRC"/fuzz/*.h "$SRC"/tests/support/*.h | head -1)
compile() {
  local src=$1 obj=$2 extra=$3
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ "$newest_header" -nt "$obj" ] \
     || [ "$0" -nt "$obj" ]; then
    $CXX $CXXFLAGS $extra -fsanitize=fuzzer-no-link -c "$src" -o "$obj" || touch "$BUILD/failed"
  fi
}

# Start a job in the background, no more than JOBS at once.
JOBS=${FUZZ_JOBS:-$(nproc)}
spawn() {
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
  "$@" &
}

LIB_OBJS=()
rm -f "$BUILD/failed"
for src in "$SRC"/kit/*.cpp; do
  obj="$BUILD/obj/kit_$(basename "${src%.cpp}").o"
  LIB_OBJS+=("$obj")
  spawn compile "$src" "$obj" "$KIT_FLAGS"
done
for name in files shared_data console_grid telnet naws keys cp437 node_send node_registry sysop_proto; do
  obj="$BUILD/obj/pf_$name.o"
  case $name in files|shared_data|console_grid|cp437) LIB_OBJS+=("$obj") ;; esac
  spawn compile "$SRC/platform/$name.cpp" "$obj" ""
done
# The sysop's client's connection and trust code.
spawn compile "$SRC/sysop/sysop_client.cpp" "$BUILD/obj/sysop_client.o" ""
# The kit tests' fake platform, kept in step with the platform interface.
spawn compile "$SRC/tests/support/fake_platform.cpp" "$BUILD/obj/fake_platform.o" ""
for name in fuzz_platform fuzz_lines "${TARGETS[@]/#/fuzz_}"; do
  spawn compile "$SRC/fuzz/$name.cpp" "$BUILD/obj/$name.o" ""
done
wait
[ ! -f "$BUILD/failed" ] || { echo "fuzz: the build failed"; exit 1; }

for t in "${TARGETS[@]}"; do
  out="$BUILD/fuzz_$t"
  objs=("$BUILD/obj/fuzz_$t.o")
  case $t in
    telnet) objs+=("$BUILD/obj/pf_telnet.o" "$BUILD/obj/pf_naws.o"); libs=(-ltelnet) ;;
    keys) objs+=("$BUILD/obj/pf_keys.o" "$BUILD/obj/pf_cp437.o"); libs=() ;;
    nodes) objs+=("$BUILD/obj/pf_node_send.o" "$BUILD/obj/pf_node_registry.o" "$BUILD/obj/pf_sysop_proto.o")
           libs=(-lpthread) ;;
    sysop_door) objs+=("$BUILD/obj/pf_sysop_proto.o"); libs=() ;;
    sysop_client) objs+=("$BUILD/obj/sysop_client.o" "$BUILD/obj/pf_sysop_proto.o"); libs=() ;;
    *) objs+=("$BUILD/obj/fuzz_platform.o" "$BUILD/obj/fuzz_lines.o" "$BUILD/obj/fake_platform.o"
              "${LIB_OBJS[@]}"); libs=(-lgtest -lpthread) ;;
  esac
  $CXX $SAN -fsanitize=fuzzer "${objs[@]}" "${libs[@]}" -o "$out"
done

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
