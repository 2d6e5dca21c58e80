#!/usr/bin/env bash
# libzstd's decompressor for the Windows build, which Debian packages for
# Linux alone: compiled with mingw-w64 from Debian's source package into
# OUT/lib/libzstd.a and OUT/include/zstd.h, unless they are there already.
# Needs a deb-src line in apt's sources (docs/windows.md gives it).
# Usage: cmake/zstd-for-windows.sh OUT CC AR
set -euo pipefail
export LC_ALL=C  # the objects in one order
[ $# = 3 ] || { echo "usage: $0 OUT CC AR" >&2; exit 2; }
out=$1 cc=$2 ar=$3
if [ -f "$out/lib/libzstd.a" ] && [ -f "$out/include/zstd.h" ]; then
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/zstd-for-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# The newest version of the source package that the mirror holds: a
# mirror may list an update whose files it does not have.
versions=$(apt-cache showsrc libzstd 2>/dev/null | sed -n 's/^Version: //p' | sort -r -V -u)
if [ -z "$versions" ]; then
  echo "zstd-for-windows: apt knows no source package libzstd: add a deb-src line to apt's sources and run apt-get update (docs/windows.md)" >&2
  exit 1
fi
got=
for version in $versions; do
  if apt-get source -qq "libzstd=$version" >log 2>&1; then
    got=$version
    break
  fi
done
if [ -z "$got" ]; then
  cat log >&2
  echo "zstd-for-windows: no version of libzstd's source package could be fetched" >&2
  exit 1
fi
lib=$(echo libzstd-*/lib)
# The decompressor alone, as libzstd's own build makes it: its one
# assembly file is for System V calls, not Windows's.
mkdir objects
for source in "$lib"/common/*.c "$lib"/decompress/*.c; do
  "$cc" -O2 -DZSTD_DISABLE_ASM -DZSTD_LEGACY_SUPPORT=0 -DXXH_NAMESPACE=ZSTD_ \
    -c "$source" -o "objects/$(basename "$source" .c).o"
done
mkdir -p built/lib built/include
"$ar" rcsD built/lib/libzstd.a objects/*.o
cp "$lib/zstd.h" "$lib/zstd_errors.h" built/include/
mkdir -p "$out"
cp -R built/lib built/include "$out/"
echo "zstd-for-windows: libzstd $got built for Windows in $out"
