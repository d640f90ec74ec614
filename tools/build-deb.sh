#!/bin/sh
# Builds the Debian package talsoftcenter from this source tree:
#   tools/build-deb.sh [output-dir]      (default: build/deb)
# The tree is copied to <output-dir>/src first (without build folders and
# version control), because dpkg-buildpackage writes its build folder into
# the source and the .deb beside it. The compiler cache is used when
# CMAKE_CXX_COMPILER_LAUNCHER says so; the copy keeps one path from run to
# run so that the cache can hit. Prints the path of the .deb.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$out/src
rm -rf "$work"
mkdir -p "$work/talsoftcenter"
# Every top-level entry except build trees, package build leftovers and
# version control; "build*" also covers a build folder inside the tree.
(cd "$top" && tar -cf - --exclude='./build*' --exclude='./obj-*' --exclude=./.git \
   --exclude=./debian/talsoftcenter --exclude=./debian/.debhelper --exclude='./debian/*.log' \
   --exclude=./debian/files --exclude=./debian/debhelper-build-stamp --exclude=./debian/talsoftcenter.substvars .) |
  (cd "$work/talsoftcenter" && tar -xf -)
(cd "$work/talsoftcenter" && dpkg-buildpackage -us -uc -b -j"$(nproc)") >"$work/build.log" 2>&1 || {
  tail -n 60 "$work/build.log" >&2
  echo "build-deb: dpkg-buildpackage failed" >&2
  exit 1
}
rm -f "$out"/talsoftcenter_*.deb
cp "$work"/talsoftcenter_*.deb "$work/build.log" "$out/"
rm -rf "$work"
ls "$out"/talsoftcenter_*.deb | tail -n 1
