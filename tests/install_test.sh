#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there: a
# working binary and a manual page that groff formats without a warning.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null

out=$(echo 1 10 | "$prefix/bin/rangestats")
[ "$out" = $'5 5 3\n5' ] || { echo "installed binary answered: $out"; exit 1; }

page=$prefix/share/man/man1/rangestats.1
[ -f "$page" ] || { echo "no manual page at $page"; exit 1; }
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warns:"; echo "$warnings"; exit 1; }
for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' EXAMPLES; do
  grep -q "^\.SH \"\?$section\"\?$" "$page" || { echo "no $section section"; exit 1; }
done
echo "installed and linted"
