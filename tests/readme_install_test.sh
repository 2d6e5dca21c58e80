#!/usr/bin/env bash
# Runs the README's from-source block as written, in a copy of the source
# tree, into a scratch prefix instead of /usr/local and without sudo, and
# checks that everything it promises lands there.
# Usage: readme_install_test.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
block=$(python3 - "$src/README.md" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
section = re.search(r"^From source, into `/usr/local`.*?```\n(.*?)```", text, re.S | re.M)
print(section.group(1) if section else "", end="")
PY
)
[ -n "$block" ] || { echo "no from-source block in the README"; exit 1; }
grep -q -- '--prefix /usr/local' <<<"$block" || { echo "the block does not install into /usr/local"; exit 1; }
block=${block//sudo /}
block=${block//\/usr\/local/$work/prefix}
# The tree as a user has it: without any build folder.
(cd "$src" && tar --exclude=./build -cf - .) | (mkdir "$work/src" && tar -xf - -C "$work/src")
(cd "$work/src" && bash -euo pipefail -c "$block") >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
for file in bin/rangestats share/man/man1/rangestats.1.gz share/doc/rangestats/copyright \
            share/doc/rangestats/changelog.gz share/bash-completion/completions/rangestats; do
  [ -f "$work/prefix/$file" ] || { echo "the README's block did not install $file"; cat "$work/log"; exit 1; }
done
[ "$("$work/prefix/bin/rangestats" 1 10)" = $'5 5 3\n5' ] || { echo "the installed binary answers wrongly"; exit 1; }
echo "the README's from-source block installed everything it names"
