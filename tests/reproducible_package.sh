#!/usr/bin/env bash
# Builds the Debian package twice, from two fresh clones of the last commit at
# paths of different lengths, with nothing set in the environment, and checks
# that the two .deb files are the same bytes.
# Usage: tests/reproducible_package.sh
set -euo pipefail
top=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
debs=()
for dir in "$work/a" "$work/a-much-longer-path/to/another/clone"; do
  mkdir -p "$dir"
  git clone -q "$top" "$dir/rangestats"
  (cd "$dir/rangestats" &&
   env -u SOURCE_DATE_EPOCH -u CFLAGS -u CXXFLAGS -u LDFLAGS cmake --preset package -DBUILD_TESTING=OFF >/dev/null &&
   cmake --build --preset package >/dev/null &&
   env -u SOURCE_DATE_EPOCH cpack --preset package >/dev/null)
  debs+=("$(ls "$dir"/rangestats/build/package/*.deb)")
done
if ! cmp "${debs[0]}" "${debs[1]}"; then
  command -v diffoscope >/dev/null && diffoscope "${debs[@]}" | head -n 60
  exit 1
fi
echo "two clean builds at different paths made the same $(basename "${debs[0]}"): $(sha256sum <"${debs[0]}" | cut -c1-16)..."
