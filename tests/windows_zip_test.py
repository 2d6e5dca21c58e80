#!/usr/bin/env python3
"""The Windows zip as a Windows user opens it: the program, README.txt
written for Windows, LICENSE.txt and CHANGELOG.txt (plain prose, no Debian
trailers), every text with CR LF line ends alone; and SHA256SUMS beside
it, whose checksum is the zip's.

Usage: windows_zip_test.py ZIP
"""
import hashlib
import os
import sys
import zipfile

path = sys.argv[1]
folder = os.path.basename(path)[: -len(".zip")]
problems = []
with zipfile.ZipFile(path) as z:
    names = z.namelist()
    want = [f"{folder}/rangestats.exe", f"{folder}/README.txt", f"{folder}/LICENSE.txt", f"{folder}/CHANGELOG.txt"]
    if names != want:
        problems.append(f"the zip holds {names}, not {want}")
    for name in names[1:]:
        text = z.read(name)
        if text.count(b"\n") != text.count(b"\r\n") or not text.endswith(b"\r\n"):
            problems.append(f"{name}: a line that does not end in CR LF")
    readme = z.read(f"{folder}/README.txt").decode()
    for said in ("cmd.exe", "PowerShell", "rangestats /?", "-d semicolon", "$LASTEXITCODE"):
        if said not in readme:
            problems.append(f"README.txt does not say {said}")
    changelog = z.read(f"{folder}/CHANGELOG.txt").decode()
    if " -- " in changelog or "urgency=" in changelog or not changelog.startswith("Version "):
        problems.append("CHANGELOG.txt is not plain prose: " + changelog[:80])
with open(os.path.join(os.path.dirname(path), "SHA256SUMS")) as f:
    sums = f.read()
with open(path, "rb") as f:
    digest = hashlib.sha256(f.read()).hexdigest()
if sums != f"{digest}  {os.path.basename(path)}\n":
    problems.append(f"SHA256SUMS says {sums!r}, the zip's is {digest}")
for problem in problems:
    print(problem)
print(f"{len(problems)} problems in {os.path.basename(path)}")
sys.exit(1 if problems else 0)
