#!/bin/bash
# The Debian packages as a sysop and a door author get them: built as
# `make package` builds them, passed by lintian, their files and their
# dependencies checked (each package depends on the packages of the
# libraries its programs and libraries link, and on nothing else), their
# manual pages read by man, then installed with dpkg into a scratch root
# whose package database is this machine's (so dependencies are checked
# against what is installed here, and nothing outside the scratch root is
# touched), the installed quote door run as a host runs it with the
# installed wk-sysop attached, doors built against the installed
# libgreyfell-dev, and everything purged again.
#
#   test_packages.sh SOURCE_DIR WORK_DIR
set -euo pipefail

SRC=$1
WORK=$2
rm -rf "$WORK"
mkdir -p "$WORK"
OUT=$WORK/out
ROOT=$WORK/root

step() { echo "== $*"; }
die() { echo "FAIL: $*" >&2; exit 1; }

VERSION=$(sed -n 's/^#define WK_VERSION_STRING "\(.*\)"$/\1/p' "$SRC/kit/wk_door.h")
ARCH=$(dpkg --print-architecture)
MA=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
PACKAGES="libgreyfell2 libgreyfell-dev greyfell"
deb() { echo "$OUT/${1}_${VERSION}_${ARCH}.deb"; }

step "build the packages as make package does"
"$SRC/debian/build-packages.sh" "$OUT" >/dev/null
built=$(cd "$OUT" && ls ./*.deb | sort | tr '\n' ' ')
want=$(for p in $PACKAGES; do echo "./$(basename "$(deb "$p")")"; done | sort | tr '\n' ' ')
[ "$built" = "$want" ] || die "built $built, not $want"

step "lintian"
# Errors and warnings fail; information and pedantic tags are shown.
if ! lintian --fail-on error,warning --info --pedantic --display-experimental \
       "$OUT"/*.deb >"$WORK/lintian.log" 2>&1; then
  cat "$WORK/lintian.log"
  die "lintian"
fi
grep -E '^[EWIPX]: ' "$WORK/lintian.log" || echo "no tags"

step "the files of each package"
expected() {
  case $1 in
    libgreyfell2) cat <<EOF ;;
./usr/lib/$MA/libgreyfell.so.2
./usr/lib/$MA/libgreyfell.so.$VERSION
./usr/share/doc/libgreyfell2/changelog.gz
./usr/share/doc/libgreyfell2/copyright
./usr/share/lintian/overrides/libgreyfell2
EOF
    libgreyfell-dev) cat <<EOF ;;
./usr/include/greyfell/wk_door.h
./usr/lib/$MA/cmake/Greyfell/GreyfellConfig.cmake
./usr/lib/$MA/cmake/Greyfell/GreyfellConfigVersion.cmake
./usr/lib/$MA/cmake/Greyfell/GreyfellTargets-none.cmake
./usr/lib/$MA/cmake/Greyfell/GreyfellTargets.cmake
./usr/lib/$MA/libgreyfell.a
./usr/lib/$MA/libgreyfell.so
./usr/lib/$MA/pkgconfig/greyfell.pc
./usr/share/doc/libgreyfell-dev/changelog.gz
./usr/share/doc/libgreyfell-dev/copyright
./usr/share/doc/libgreyfell-dev/examples/CMakeLists.txt
./usr/share/doc/libgreyfell-dev/examples/hello_door.c
./usr/share/doc/libgreyfell-dev/examples/tour_door.c
./usr/share/man/man3/greyfell.3.gz
EOF
    # No door on the PATH: the sysop's client alone is in usr/bin.
    greyfell) cat <<EOF ;;
./usr/bin/wk-sysop
./usr/libexec/greyfell/quotes
./usr/libexec/greyfell/teleconf
./usr/share/doc/greyfell/changelog.gz
./usr/share/doc/greyfell/copyright
./usr/share/greyfell/quotes/HEADER.TXT
./usr/share/greyfell/quotes/QUOTES.TXT
./usr/share/lintian/overrides/greyfell
./usr/share/man/man1/wk-sysop.1.gz
./usr/share/man/man6/greyfell-quotes.6.gz
./usr/share/man/man6/greyfell-teleconf.6.gz
EOF
  esac
}
for p in $PACKAGES; do
  dpkg-deb -c "$(deb "$p")" | awk '$1 !~ /^d/ {print $6}' | sort >"$WORK/$p.files"
  diff -u <(expected "$p" | sort) "$WORK/$p.files" || die "$p holds other files (+ extra, - missing)"
  mkdir -p "$WORK/unpacked/$p"
  dpkg-deb -x "$(deb "$p")" "$WORK/unpacked/$p"
  head -n 1 "$WORK/unpacked/$p/usr/share/doc/$p/copyright" \
    | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || die "$p's copyright file is not in the machine-readable format"
done
readelf -d "$WORK/unpacked/libgreyfell2/usr/lib/$MA/libgreyfell.so.$VERSION" \
  | grep -q 'SONAME.*\[libgreyfell.so.2\]' || die "libgreyfell2's library has no SONAME libgreyfell.so.2"

step "each package depends on what it links"
# The package that holds a library of this machine (for this machine's
# architecture), or of these packages.
owner() {
  local p
  for p in $PACKAGES; do
    if grep -q "/$1\$" "$WORK/$p.files"; then echo "$p"; return; fi
  done
  dpkg -S "*/$MA/$1" | awk -F': ' -v lib="/$MA/$1" 'substr($2, length($2) - length(lib) + 1) == lib {print $1}' \
    | sed 's/:.*//' | sort -u
}
depends() { dpkg-deb -f "$(deb "$1")" Depends | tr ',' '\n' | sed 's/^ *//; s/ *(.*//' | grep . | sort -u; }
for p in libgreyfell2 greyfell; do
  elves=$(find "$WORK/unpacked/$p" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
  # Each library a program or library names, it uses (not libstdc++ for nothing).
  for elf in $elves; do
    LD_LIBRARY_PATH=$WORK/unpacked/libgreyfell2/usr/lib/$MA ldd -u "$elf" >"$WORK/unused" \
      || { cat "$WORK/unused"; die "${elf#"$WORK"/unpacked/} links a library it does not use"; }
  done
  linked=$(readelf -d $elves | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
  [ -n "$linked" ] || die "$p links nothing"
  needs=$(for lib in $linked; do owner "$lib"; done | grep -vx "$p" | sort -u)
  if [ "$(depends "$p")" != "$needs" ]; then
    echo "links: $(echo $linked)"
    diff -u <(echo "$needs") <(depends "$p") || true
    die "$p's Depends are not the packages of what it links (+ extra, - missing)"
  fi
  echo "$p: $(dpkg-deb -f "$(deb "$p")" Depends)"
done
# The development package: its library of the same version, and the
# development packages of the libraries a static link takes.
dev_needs=$( (echo libgreyfell2
  for lib in $(sed -n 's/^Libs.private://p' "$WORK/unpacked/libgreyfell-dev/usr/lib/$MA/pkgconfig/greyfell.pc"); do
    owner "lib${lib#-l}.a"
  done) | sort -u)
[ "$(depends libgreyfell-dev)" = "$dev_needs" ] \
  || die "libgreyfell-dev depends on $(echo $(depends libgreyfell-dev)), not $(echo $dev_needs)"
dpkg-deb -f "$(deb libgreyfell-dev)" Depends | grep -q "libgreyfell2 (= $VERSION)" \
  || die "libgreyfell-dev does not depend on libgreyfell2 of its own version"
echo "libgreyfell-dev: $(dpkg-deb -f "$(deb libgreyfell-dev)" Depends)"

step "the manual pages, with every warning of groff"
for page in $(find "$WORK/unpacked" -path '*/usr/share/man/*' -type f | sort); do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || die "man warns about $page: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' || die "$page shows no NAME"
  echo "$(basename "$page"): $(lexgrog "$page" | cut -d'"' -f2)"
done

step "install into $ROOT with this machine's package database"
mkdir -p "$ROOT/var/lib/dpkg/info" "$ROOT/var/lib/dpkg/updates" "$ROOT/var/lib/dpkg/triggers"
: >"$ROOT/var/lib/dpkg/available"
# This machine's installed packages, without these (a developer may have
# them installed), each with an empty file list.
awk -v RS= -v ORS='\n\n' '!/^Package: (greyfell|libgreyfell2|libgreyfell-dev)\n/' /var/lib/dpkg/status \
  >"$ROOT/var/lib/dpkg/status"
dpkg-query --admindir="$ROOT/var/lib/dpkg" -W -f '${db:Status-Status} ${binary:Package}\n' \
  | awk '$1 != "not-installed" {print $2}' | (cd "$ROOT/var/lib/dpkg/info" && xargs touch -- ./)
force=()
[ "$(id -u)" = 0 ] || force=(--force-not-root)
rdpkg() { dpkg --root="$ROOT" --log="$WORK/dpkg.log" "${force[@]}" "$@" >>"$WORK/dpkg.out" 2>&1 \
            || { cat "$WORK/dpkg.out"; die "dpkg $*"; }; }
rdpkg --install "$(deb libgreyfell2)" "$(deb libgreyfell-dev)" "$(deb greyfell)"
for p in $PACKAGES; do
  [ "$(dpkg-query --admindir="$ROOT/var/lib/dpkg" -W -f '${db:Status-Abbrev}' "$p")" = "ii " ] \
    || die "$p is not installed"
done
LIB=$ROOT/usr/lib/$MA
# Each door starts with the installed library (bound at start: a name
# missing from it would stop the door here).
for door in quotes teleconf; do
  LD_LIBRARY_PATH=$LIB ldd "$ROOT/usr/libexec/greyfell/$door" | grep -q "libgreyfell.so.2 => $LIB/" \
    || die "the installed $door does not take the installed libgreyfell.so.2"
  LD_LIBRARY_PATH=$LIB "$ROOT/usr/libexec/greyfell/$door" --version | grep -q "^$door .*Greyfell door kit" \
    || die "the installed $door does not start"
done

step "the installed quote door, with the installed wk-sysop attached"
/usr/bin/python3 "$SRC/tests/install/run_installed.py" "$ROOT"

step "the examples libgreyfell-dev ships, built against it"
RUN_DOOR="/usr/bin/python3 $SRC/tests/install/run_door.py"
export PKG_CONFIG_PATH=$LIB/pkgconfig
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror "$ROOT/usr/share/doc/libgreyfell-dev/examples/hello_door.c" $(pkg-config --cflags --libs greyfell) \
   -Wl,-rpath,"$LIB" -o "$WORK/hello_shared"
$RUN_DOOR "$WORK/hello_shared" 10 "Hello, John!" "You pressed 'y'. Goodbye."
# shellcheck disable=SC2046
cc "$ROOT/usr/share/doc/libgreyfell-dev/examples/hello_door.c" $(pkg-config --cflags greyfell) \
   -static $(pkg-config --static --libs greyfell) -o "$WORK/hello_static"
$RUN_DOOR "$WORK/hello_static" 10 "Hello, John!"
cmake -S "$ROOT/usr/share/doc/libgreyfell-dev/examples" -B "$WORK/hello-cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$ROOT/usr" >"$WORK/hello-cmake.log" 2>&1 \
  && cmake --build "$WORK/hello-cmake" --target hello_door >>"$WORK/hello-cmake.log" 2>&1 \
  || { cat "$WORK/hello-cmake.log"; die "hello_door through the installed CMake package"; }
$RUN_DOOR "$WORK/hello-cmake/hello_door" 10 "Hello, John!"

step "purge"
rdpkg --purge greyfell libgreyfell-dev libgreyfell2
left=$(cd "$ROOT" && find . -path ./var -prune -o -print | grep -vx '\.' || true)
[ -z "$left" ] || die "left after the purge: $left"
echo "packages test passed"
