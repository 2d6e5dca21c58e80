#!/usr/bin/env python3
"""Makes the Windows zip: FILE... stored under FOLDER/ in ZIP, in the order
given, each dated EPOCH (seconds since 1970, UTC) and with the same
attributes, so that the same files always make the same bytes. FILE=NAME
stores FILE as NAME (LICENSE as LICENSE.txt, which Explorer opens). A .txt
is stored with CR LF line ends, which every Notepad shows as lines, and
a Debian changelog stored as CHANGELOG.txt as plain prose. SHA256SUMS,
beside ZIP, gives its checksum.

Usage: zip.py ZIP FOLDER EPOCH FILE[=NAME]...
"""
import hashlib
import os
import re
import sys
import time
import zipfile



def plain_changelog(text):
    """A Debian changelog as prose: each entry's version and date as a
    heading, its items as they are, without the trailer lines."""
    out = []
    for line in text.splitlines():
        head = re.match(r"^\S+ \((.*?)\) ", line)
        trailer = re.match(r"^ -- .*?>  \w+, (\d+ \w+ \d+)", line)
        if head:
            out.append(f"Version {head.group(1)}")
        elif trailer:
            while out and not out[-1]:
                out.pop()
            out.append(f"  (released {trailer.group(1)})")
        else:
            out.append(line)
    return "\n".join(out).rstrip() + "\n"


def content(path, name):
    with open(path, "rb") as f:
        data = f.read()
    if name == "CHANGELOG.txt":
        data = plain_changelog(data.decode()).encode()
    if name.endswith(".txt"):
        data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return data


out, folder, epoch, *files = sys.argv[1:]
when = time.gmtime(max(int(epoch), 315532800))[:6]  # a zip cannot date before 1980
with zipfile.ZipFile(out + ".part", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for given in files:
        path, _, name = given.partition("=")
        info = zipfile.ZipInfo(f"{folder}/{name or os.path.basename(path)}", when)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 0  # as Windows makes them: no Unix mode bits
        info.external_attr = 0x20  # archive
        z.writestr(info, content(path, info.filename.rsplit("/", 1)[1]), compresslevel=9)
os.replace(out + ".part", out)
with open(out, "rb") as f:
    digest = hashlib.sha256(f.read()).hexdigest()
with open(os.path.join(os.path.dirname(out) or ".", "SHA256SUMS"), "w", newline="\n") as f:
    f.write(f"{digest}  {os.path.basename(out)}\n")
