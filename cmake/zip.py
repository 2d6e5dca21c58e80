#!/usr/bin/env python3
"""Makes the Windows zip: FILE... stored under FOLDER/ in ZIP, in the order
given, each dated EPOCH (seconds since 1970, UTC) and with the same
attributes, so that the same files always make the same bytes. FILE=NAME
stores FILE as NAME (LICENSE as LICENSE.txt, which Explorer opens).

Usage: zip.py ZIP FOLDER EPOCH FILE[=NAME]...
"""
import os
import sys
import time
import zipfile

out, folder, epoch, *files = sys.argv[1:]
when = time.gmtime(max(int(epoch), 315532800))[:6]  # a zip cannot date before 1980
with zipfile.ZipFile(out + ".part", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for given in files:
        path, _, name = given.partition("=")
        info = zipfile.ZipInfo(f"{folder}/{name or os.path.basename(path)}", when)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 0  # as Windows makes them: no Unix mode bits
        info.external_attr = 0x20  # archive
        with open(path, "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
os.replace(out + ".part", out)
