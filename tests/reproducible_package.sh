#!/usr/bin/env bash
# Builds a package three times, from two fresh clones of the last commit at
# paths of different lengths and from a tarball that git archive made of it,
# with nothing set in the environment, and checks that the three are the
# same bytes: the Debian package (deb, by default), or the Windows zip
# (windows).
# Usage: tests/reproducible_package.sh [deb|windows]
set -euo pipefail
case ${1:-deb} in
  deb) preset=package made=deb ;;
  windows) preset=windows made=zip ;;
  *) echo "usage: $0 [deb|windows]" >&2; exit 2 ;;
esac
top=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
packages=()
for dir in "$work/a" "$work/a-much-longer-path/to/another/clone" "$work/tarball"; do
  mkdir -p "$dir"
  if [ "$dir" = "$work/tarball" ]; then
    mkdir "$dir/rangestats" && git -C "$top" archive HEAD | tar -x -C "$dir/rangestats"
  else
    git clone -q "$top" "$dir/rangestats"
  fi
  (cd "$dir/rangestats" &&
   env -u SOURCE_DATE_EPOCH -u CFLAGS -u CXXFLAGS -u LDFLAGS cmake --preset "$preset" -DBUILD_TESTING=OFF >/dev/null &&
   cmake --build --preset "$preset" >/dev/null &&
   if [ "$made" = deb ]; then env -u SOURCE_DATE_EPOCH cpack --preset package >/dev/null; fi)
  packages+=("$(ls "$dir/rangestats/build/$preset/"*."$made")")
done
for other in "${packages[1]}" "${packages[2]}"; do
  if ! cmp "${packages[0]}" "$other"; then
    command -v diffoscope >/dev/null && diffoscope "${packages[0]}" "$other" | head -n 60
    exit 1
  fi
done
echo "two clones at different paths and a git archive tarball made the same $(basename "${packages[0]}"): $(sha256sum <"${packages[0]}" | cut -c1-16)..."
