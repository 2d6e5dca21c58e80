#!/usr/bin/env bash
# Builds the Debian package of a build tree with cpack and checks it: its file
# name and fields, what it holds, and the binary run from the unpacked tree.
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
command -v dpkg-deb >/dev/null || { echo "package_test.sh: dpkg-deb is needed (apt-get install dpkg)"; exit 1; }
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }

deb=$work/out/rangestats_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "no $(basename "$deb") among:"; ls "$work/out"; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "Version: $(dpkg-deb -f "$deb" Version)"; exit 1; }
for field in Maintainer Description Section; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || { echo "no $field"; exit 1; }
done

dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/rangestats usr/share/man/man1/rangestats.1.gz usr/share/doc/rangestats/copyright; do
  [ -f "$work/root/$file" ] || { echo "the package lacks /$file"; dpkg-deb -c "$deb"; exit 1; }
done
out=$("$work/root/usr/bin/rangestats" 1 10)
[ "$out" = $'5 5 3\n5' ] || { echo "the packaged binary answered: $out"; exit 1; }
echo "$(basename "$deb") built, unpacked and run"
