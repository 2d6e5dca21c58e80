#!/usr/bin/env bash
# Builds the Debian package of a hardened build tree with cpack and checks it
# as a distribution would: its name and fields, what it holds, lintian (when
# installed), a binary that is stripped, linked against the C library alone
# and as hardened as a small C program built with the same flags, compressed
# documents without names or times inside, and the binary run from the
# unpacked tree.
# Usage: package_test.sh BUILD_DIR VERSION   (exit 77: skipped, lintian missing)
set -euo pipefail
for tool in dpkg-deb objdump hardening-check; do
  command -v $tool >/dev/null || { echo "package_test.sh: $tool is needed (apt-get install dpkg binutils devscripts)"; exit 1; }
done
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }

deb=$work/out/rangestats_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "no $(basename "$deb") among:"; ls "$work/out"; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
for field in Maintainer Description Section Depends; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = bash-completion ] || [ "$recommends" = "bash-completion, libisal2" ] || fail "Recommends: $recommends"

dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/rangestats usr/share/man/man1/rangestats.1.gz usr/share/doc/rangestats/copyright \
            usr/share/doc/rangestats/changelog.gz usr/share/bash-completion/completions/rangestats; do
  [ -f "$work/root/$file" ] || { echo "the package lacks /$file"; dpkg-deb -c "$deb"; exit 1; }
done
bin=$work/root/usr/bin/rangestats
out=$("$bin" 1 10)
[ "$out" = $'5 5 3\n5' ] || fail "the packaged binary answered: $out"

# Dynamic, needing the C library alone, and stripped.
needed=$(objdump -p "$bin" | awk '$1 == "NEEDED" { print $2 }')
[ "$needed" = libc.so.6 ] || fail "the binary needs: $needed"
! objdump -h "$bin" | grep -q '\.symtab' || fail "the binary is not stripped"

# gzip -9n: no name (flag bit 3), no time (bytes 4-7), best compression (byte 8 is 2).
for gz in usr/share/man/man1/rangestats.1.gz usr/share/doc/rangestats/changelog.gz; do
  header=$(od -An -tu1 -N9 "$work/root/$gz" | tr -s ' ' | sed 's/^ //')
  read -r _ _ _ flags t0 t1 t2 t3 xfl <<<"$header"
  [ $((flags & 8)) = 0 ] && [ "$t0$t1$t2$t3" = 0000 ] && [ "$xfl" = 2 ] || fail "/$gz is not as gzip -9n makes it: $header"
done
zcat "$work/root/usr/share/doc/rangestats/changelog.gz" | head -n 1 | grep -q "^rangestats ($version)" ||
  fail "the changelog's first entry is not $version"

# As hardened as a C program built with Debian's full hardening flags: every
# protection that hardening-check finds there, it finds in the package.
cat >"$work/floor.c" <<'C'
#include <unistd.h>
int main(void) {
    char buf[4096];
    if (read(0, buf, sizeof buf) < 0) return 1;
    return write(1, "5 5 3\n5\n", 8) == 8 ? 0 : 1;
}
C
cc -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=3 -fstack-clash-protection -fcf-protection -fPIE -pie \
   -Wl,-z,relro,-z,now -o "$work/floor" "$work/floor.c"
hardening-check "$work/floor" | sed 1d >"$work/floor.hc" || true
hardening-check "$bin" | sed 1d >"$work/ours.hc" || true
while IFS= read -r line; do
  case $line in
    *": yes"*) grep -qxF "$line" "$work/ours.hc" || { echo "the C floor has '$line'; the package:"; cat "$work/ours.hc"; exit 1; } ;;
  esac
done <"$work/floor.hc"
echo "hardening-check finds in the package every protection of the C floor:"
cat "$work/ours.hc"

if ! command -v lintian >/dev/null; then
  echo "LINTIAN IS NOT INSTALLED: the package was not linted (apt-get install lintian)"
  exit 77
fi
lintian --pedantic --display-info "$deb" 2>/dev/null | tee "$work/lintian.log"
! grep -qE '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings"
echo "$(basename "$deb") built, linted, unpacked and run"
