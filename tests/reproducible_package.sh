#!/usr/bin/env bash
# Builds a package three times, from two fresh clones of the last commit at
# paths of different lengths and from a tarball that git archive made of it,
# with nothing set in the environment, and checks that the three are the
# same bytes: the Debian package (deb, by default), or the Windows zip
# (windows).
# Usage: tests/reproducible_package.sh [deb|windows]
set -euo pipefail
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
  if [ "${1:-deb}" = windows ]; then
    (cd "$dir/rangestats" &&
     env -u SOURCE_DATE_EPOCH -u CFLAGS -u CXXFLAGS -u LDFLAGS cmake --preset windows -DBUILD_TESTING=OFF >/dev/null &&
     cmake --build --preset windows >/dev/null)
    packages+=("$(ls "$dir"/rangestats/build/windows/*.zip)")
    continue
  fi
  (cd "$dir/rangestats" &&
   env -u SOURCE_DATE_EPOCH -u CFLAGS -u CXXFLAGS -u LDFLAGS cmake --preset package -DBUILD_TESTING=OFF >/dev/null &&
   cmake --build --preset package >/dev/null &&
   env -u SOURCE_DATE_EPOCH cpack --preset package >/dev/null)
  packages+=("$(ls "$dir"/rangestats/build/package/*.deb)")
done
for other in "${packages[1]}" "${packages[2]}"; do
  if ! cmp "${packages[0]}" "$other"; then
    command -v diffoscope >/dev/null && diffoscope "${packages[0]}" "$other" | head -n 60
    exit 1
  fi
done
echo "two clones at different paths and a git archive tarball made the same $(basename "${packages[0]}"): $(sha256sum <"${packages[0]}" | cut -c1-16)..."
