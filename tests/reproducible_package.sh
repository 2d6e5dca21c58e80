#!/usr/bin/env bash
# Builds the Debian package three times, from two fresh clones of the last
# commit at paths of different lengths and from a tarball that git archive
# made of it, with nothing set in the environment, and checks that the .deb
# files are the same bytes.
# Usage: tests/reproducible_package.sh
set -euo pipefail
top=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
debs=()
for dir in "$work/a" "$work/a-much-longer-path/to/another/clone" "$work/tarball"; do
  mkdir -p "$dir"
  if [ "$dir" = "$work/tarball" ]; then
    mkdir "$dir/rangestats" && git -C "$top" archive HEAD | tar -x -C "$dir/rangestats"
  else
    git clone -q "$top" "$dir/rangestats"
  fi
  (cd "$dir/rangestats" &&
   env -u SOURCE_DATE_EPOCH -u CFLAGS -u CXXFLAGS -u LDFLAGS cmake --preset package -DBUILD_TESTING=OFF >/dev/null &&
   cmake --build --preset package >/dev/null &&
   env -u SOURCE_DATE_EPOCH cpack --preset package >/dev/null)
  debs+=("$(ls "$dir"/rangestats/build/package/*.deb)")
done
for other in "${debs[1]}" "${debs[2]}"; do
  if ! cmp "${debs[0]}" "$other"; then
    command -v diffoscope >/dev/null && diffoscope "${debs[0]}" "$other" | head -n 60
    exit 1
  fi
done
echo "two clones at different paths and a git archive tarball made the same $(basename "${debs[0]}"): $(sha256sum <"${debs[0]}" | cut -c1-16)..."
