#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there: a
# working binary, the licence, and a manual page that groff formats without a
# warning and that carries the binary's version.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
command -v groff >/dev/null || { echo "install_test.sh: groff is needed to lint the manual page (apt-get install groff-base)"; exit 1; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null

out=$("$prefix/bin/rangestats" 1 10)
[ "$out" = $'5 5 3\n5' ] || { echo "installed binary answered: $out"; exit 1; }
for file in share/doc/rangestats/copyright share/doc/rangestats/changelog.gz share/bash-completion/completions/rangestats; do
  [ -f "$prefix/$file" ] || { echo "no $file"; exit 1; }
done

gz=$prefix/share/man/man1/rangestats.1.gz
[ -f "$gz" ] || { echo "no manual page at $gz"; exit 1; }
page=$prefix/rangestats.1
gzip -dc "$gz" >"$page"
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warns:"; echo "$warnings"; exit 1; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS OPERANDS ENVIRONMENT 'EXIT STATUS' DIAGNOSTICS EXAMPLES 'SEE ALSO'; do
  grep -q "^\.SH \"\?$section\"\?$" "$page" || { echo "no $section section"; exit 1; }
done
# The page fits a terminal of 80 columns.
width=$(groff -man -Tascii -P-cbou -rLL=80n "$page" | awk '{ if (length > w) w = length } END { print w + 0 }')
[ "$width" -le 80 ] || { echo "the manual page is $width columns wide at 80"; exit 1; }
version=$("$prefix/bin/rangestats" --version)
grep -q "^\.TH .*\"$version\"" "$page" || { echo "the page's header does not name $version"; exit 1; }
echo "installed and linted"
