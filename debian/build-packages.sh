#!/bin/bash
# The Debian packages of this tree (libgreyfell2, libgreyfell-dev and
# greyfell), built by dpkg-buildpackage with debhelper from a copy of the
# tree, so that the tree itself gets no debian/tmp or obj-* folders and
# nothing is written beside it.  `make package` runs this.
#
#   debian/build-packages.sh OUT_DIR [JOBS]
#
# The .deb files, with the .changes and .buildinfo files and the build's
# log, end up in OUT_DIR; debug symbols are left out (noautodbgsym).
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: build-packages.sh OUT_DIR [JOBS]}
jobs=${2:-$(nproc)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The package's version is the kit's.
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
kit=$(sed -n 's/^#define WK_VERSION_STRING "\(.*\)"$/\1/p' "$src/kit/wk_door.h")
if [ "$version" != "$kit" ]; then
  echo "debian/changelog's last entry is $version, but kit/wk_door.h says $kit: add an entry for $kit" >&2
  exit 1
fi

tree=$out/greyfell-$version
rm -rf "$tree"
rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
mkdir -p "$tree"
# The tree without git's folder, any build folder (a folder with a
# CMakeCache.txt) and the output folder itself.
inside=()
case "$out/" in
  "$src"/*) inside=(--exclude="./${out#"$src"/}") ;;
esac
tar -C "$src" -cf - --exclude-vcs --exclude-tag-all=CMakeCache.txt --exclude=__pycache__ \
    "${inside[@]}" . | tar -C "$tree" -xf -

log=$out/build.log
if ! (cd "$tree" && DEB_BUILD_OPTIONS="noautodbgsym parallel=$jobs" \
        dpkg-buildpackage --build=binary --no-sign) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "build-packages: dpkg-buildpackage failed; the whole log is $log" >&2
  exit 1
fi
rm -rf "$tree"
ls "$out"/*.deb
