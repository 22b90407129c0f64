#!/bin/bash
# The kit as a door author gets it: a plain Release build of this tree
# (no tests, no -Werror), installed into a scratch prefix; the example door
# built out of tree through pkg-config (shared library) and through the
# CMake package (static library) and run as a door; a door whose globals
# carry the kit's internal names, linked both ways; the installed
# libraries' exported names checked against wk_door.h; and the tree used
# as a CMake subproject.  test_packages.sh checks the Debian packages.
#
#   test_install.sh SOURCE_DIR WORK_DIR [C_COMPILER]
set -euo pipefail

SRC=$1
WORK=$2
export CC=${3:-cc}
JOBS=$(nproc)
RUN_DOOR="/usr/bin/python3 $SRC/tests/install/run_door.py"
rm -rf "$WORK"
mkdir -p "$WORK"
PREFIX=$WORK/prefix

step() { echo "== $*"; }
die() { echo "FAIL: $*" >&2; exit 1; }

step "Release build and install into $PREFIX"
cmake -S "$SRC" -B "$WORK/kit" -DCMAKE_BUILD_TYPE=Release -DWK_TESTS=OFF -DWK_BENCH=OFF \
      -DCMAKE_C_COMPILER="$CC" >"$WORK/kit-configure.log"
cmake --build "$WORK/kit" -j "$JOBS" >"$WORK/kit-build.log" || { cat "$WORK/kit-build.log"; die "the Release build"; }
cmake --install "$WORK/kit" --prefix "$PREFIX" >"$WORK/install.log"
LIBDIR=$(dirname "$(find "$PREFIX" -name libgreyfell.a)")
# The doors off the PATH, the sysop's client on it, and their manual pages.
for f in include/greyfell/wk_door.h share/greyfell/quotes/QUOTES.TXT share/man/man1/wk-sysop.1 \
         share/man/man6/greyfell-quotes.6 share/man/man6/greyfell-teleconf.6 share/man/man3/greyfell.3; do
  [ -e "$PREFIX/$f" ] || die "$f was not installed"
done
for p in libexec/greyfell/quotes libexec/greyfell/teleconf libexec/greyfell/flood bin/wk-sysop; do
  [ -x "$PREFIX/$p" ] || die "$p was not installed"
done
[ "$(ls "$PREFIX/bin")" = wk-sysop ] || die "bin/ holds more than wk-sysop: $(ls "$PREFIX/bin")"
for f in libgreyfell.a libgreyfell.so libgreyfell.so.2 pkgconfig/greyfell.pc \
         cmake/Greyfell/GreyfellConfig.cmake cmake/Greyfell/GreyfellConfigVersion.cmake; do
  [ -e "$LIBDIR/$f" ] || die "$LIBDIR/$f was not installed"
done
headers=$(cd "$PREFIX/include" && find . -type f | sort | tr '\n' ' ')
[ "$headers" = "./greyfell/wk_door.h " ] || die "installed headers: $headers"
objdump -p "$LIBDIR/libgreyfell.so" | grep -q "SONAME *libgreyfell.so.2$" || die "no SONAME libgreyfell.so.2"

step "exported names of the installed libraries are those of wk_door.h"
declared=$( (grep -oE '^[a-z_][a-z0-9_ *]*[ *]([a-z_][a-z0-9_]*)\(' "$PREFIX/include/greyfell/wk_door.h" \
               | sed -E 's/.*[ *]([a-z_][a-z0-9_]*)\($/\1/'; echo wk_control) | sort -u)
# The global names each object of the archive defines, with their
# visibility (demangled: a C++ name counts by its own name).
readelf -sW "$LIBDIR/libgreyfell.a" | awk '$5 ~ /GLOBAL|WEAK/ && $7 != "UND" && NF == 8 {print $6, $8}' \
  | sort -u >"$WORK/archive-names"
static_names=$(awk '$1 == "DEFAULT" {print $2}' "$WORK/archive-names" | sort -u)
shared_names=$(nm -D --defined-only "$LIBDIR/libgreyfell.so" | awk 'NF == 3 {print $3}' | sort -u)
[ "$static_names" = "$declared" ] || { diff <(echo "$declared") <(echo "$static_names") || true; die "libgreyfell.a exports other names (> extra, < missing)"; }
[ "$shared_names" = "$declared" ] || { diff <(echo "$declared") <(echo "$shared_names") || true; die "libgreyfell.so exports other names (> extra, < missing)"; }
echo "$(echo "$declared" | wc -l) names: $(echo $declared)"

step "every other name of the static library is hidden and carries a kit prefix"
# A door linked with libgreyfell.a shares the link's names with the kit:
# besides wk_door.h's, the kit defines only names beginning with these.
KIT_PREFIXES='^(wk_|pf_|bd_|cs_|dl_|fmt_|keys_|le_|lk_|nd_|nodes_|nr_|ns_|scr_|seq_|sysop_|tn_|tx_|warn_|xi_)'
awk '$1 != "DEFAULT" {print $2}' "$WORK/archive-names" | c++filt | sed 's/(.*//' | sort -u >"$WORK/internal-names"
unprefixed=$(grep -vE "$KIT_PREFIXES" "$WORK/internal-names" || true)
[ -z "$unprefixed" ] || die "libgreyfell.a defines names without a kit prefix: $(echo $unprefixed)"
# So the installed doors, linked with it, list no other kit names.
for door in quotes teleconf flood; do
  nm --defined-only "$PREFIX/libexec/greyfell/$door" | awk 'NF == 3 {print $3}' | sort -u >"$WORK/$door-names"
  kit_in_door=$(comm -12 "$WORK/$door-names" <(awk '{print $2}' "$WORK/archive-names" | sort -u) | c++filt \
                | sed 's/(.*//' | grep -vxF -f <(echo "$declared") | grep -vE "$KIT_PREFIXES" || true)
  [ -z "$kit_in_door" ] || die "$door holds kit names that are neither public nor prefixed: $(echo $kit_in_door)"
done
echo "$(wc -l <"$WORK/internal-names") internal names, each with a kit prefix"

export PKG_CONFIG_PATH=$LIBDIR/pkgconfig
step "hello_door through pkg-config (shared library)"
# shellcheck disable=SC2046
$CC -Wall -Wextra -Werror -std=c11 -pedantic "$SRC/examples/hello_door.c" \
    $(pkg-config --cflags --libs greyfell) -Wl,-rpath,"$LIBDIR" -o "$WORK/hello_pc"
readelf -d "$WORK/hello_pc" | grep -q 'NEEDED.*libgreyfell.so.2' || die "hello_pc does not use libgreyfell.so.2"
$RUN_DOOR "$WORK/hello_pc" 10 "Hello, John!" "42 minutes left" "You pressed 'y'. Goodbye."

step "tour_door through pkg-config (shared library), driven as a caller would"
# shellcheck disable=SC2046
$CC -Wall -Wextra -Werror -std=c11 -pedantic "$SRC/examples/tour_door.c" \
    $(pkg-config --cflags --libs greyfell) -Wl,-rpath,"$LIBDIR" -o "$WORK/tour_pc"
readelf -d "$WORK/tour_pc" | grep -q 'NEEDED.*libgreyfell.so.2' || die "tour_pc does not use libgreyfell.so.2"
# The menu's first item picked with Enter, the keys by name (Up, F1 as
# VT100 sends it, a lone Escape), the next items by hot key and Enter: the
# handle edited over its default, the frame's colour by one key, Quit, and
# Enter for yes.
TOUR_STEPS=(--then "Quit" '\r' --then "Escape to stop." '\x1b[A' --then "Key: Up" '\x1bOP'
            --then "Key: F1" '\x1b' --then "Quit" 'e\r'
            --then "Your handle: " '\x7f\x7f\x7f\x7fZed\r' --then "Handle: Zed" 'f\r'
            --then "hite? " 'g' --then "Quit" 'q\r' --then "Leave the tour? [Y/n] " '\r')
# The version wk_version gives at run time, and the installed header's.
version=$(sed -n 's/^#define WK_VERSION_STRING "\(.*\)"$/\1/p' "$PREFIX/include/greyfell/wk_door.h")
[ -n "$version" ] || die "no WK_VERSION_STRING in the installed header"
TOUR_SEEN=("The Greyfell tour for John" "Your screen is 80x24" "Kit $version (built with $version)"
           "Under an hour left (42 minutes)." "Goodbye, Zed.")
$RUN_DOOR "${TOUR_STEPS[@]}" "$WORK/tour_pc" 10 "${TOUR_SEEN[@]}"

step "hello_door and tour_door through the CMake package (static library)"
cmake -S "$SRC/examples" -B "$WORK/hello-cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_C_COMPILER="$CC" >"$WORK/hello-configure.log"
cmake --build "$WORK/hello-cmake" >"$WORK/hello-build.log" || { cat "$WORK/hello-build.log"; die "the CMake package build"; }
if readelf -d "$WORK/hello-cmake/hello_door" | grep -q 'libgreyfell'; then die "Greyfell::door is not the static library"; fi
# A caller's key that is the colour character is shown as it is.
$RUN_DOOR --key @ "$WORK/hello-cmake/hello_door" 10 "Hello, John!" "You pressed '@'. Goodbye."
$RUN_DOOR "${TOUR_STEPS[@]}" "$WORK/hello-cmake/tour_door" 10 "${TOUR_SEEN[@]}"

step "a door defining inited, warned, block, chat and get_char"
# shellcheck disable=SC2046
$CC "$SRC/tests/install/clash_door.c" $(pkg-config --cflags greyfell) \
    -static $(pkg-config --static --libs greyfell) -o "$WORK/clash_static"
$RUN_DOOR "$WORK/clash_static" 10 "inited=7 warned=3 block=door's block chat=42 get_char=q key=y"
# shellcheck disable=SC2046
$CC "$SRC/tests/install/clash_door.c" $(pkg-config --cflags --libs greyfell) \
    -Wl,-rpath,"$LIBDIR" -o "$WORK/clash_shared"
$RUN_DOOR "$WORK/clash_shared" 10 "inited=7 warned=3 block=door's block chat=42 get_char=q key=y"

step "the kit as a CMake subproject"
mkdir -p "$WORK/sub"
cat >"$WORK/sub/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.21)
project(door_with_kit C CXX)
# The parent's own settings stay its own; the kit keeps C++20 in its folder.
set(CMAKE_CXX_STANDARD 17)
add_subdirectory("$SRC" greyfell)
foreach(t unit_tests platform_tests bench_micro)
  if(TARGET \${t})
    message(FATAL_ERROR "the subproject built \${t}")
  endif()
endforeach()
add_executable(hello_door "$SRC/examples/hello_door.c")
target_link_libraries(hello_door PRIVATE Greyfell::door)
CMAKE
cmake -S "$WORK/sub" -B "$WORK/sub/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER="$CC" \
      >"$WORK/sub-configure.log" || { cat "$WORK/sub-configure.log"; die "the subproject configure"; }
cmake --build "$WORK/sub/build" -j "$JOBS" --target hello_door >"$WORK/sub-build.log" \
  || { cat "$WORK/sub-build.log"; die "the subproject build"; }
$RUN_DOOR "$WORK/sub/build/hello_door" 10 "Hello, John!"

echo "install test passed"
