#!/usr/bin/env python3
"""Runs every example of the README, of the documents of docs/ and of the
manual page, as a user would type it, and checks that it prints what the
document shows.

An example is a block of lines starting with "$ " (the command) followed by
what it prints, stdout and stderr together. The commands of a block run in
one shell, in a scratch directory, with the built rangestats first in PATH.
Usage: examples_test.py BIN_DIR README.md rangestats.1 [DOC.md]...
"""
import os
import re
import subprocess
import sys
import tempfile


def readme_blocks(text):
    return [b for b in re.findall(r"```\n(.*?)```", text, re.S) if b.startswith("$ ")]


def man_blocks(text):
    unescape = [("\\-", "-"), ("\\(aq", "'"), ("\\e", "\\")]
    blocks = []
    for block in re.findall(r"^\.EX\n(.*?)^\.EE", text, re.S | re.M):
        for old, new in unescape:
            block = block.replace(old, new)
        blocks.append(block)
    return blocks


def check(block, where, env):
    steps = []  # [command, expected output]
    for line in block.splitlines(keepends=True):
        if line.startswith("$ "):
            steps.append([line[2:].rstrip("\n"), ""])
        elif steps:
            steps[-1][1] += line
    # A marker before each command's output; $? still the previous command's.
    # Under a file-size limit and a time limit, so that a runaway fails fast and small.
    script = "ulimit -f 10240\nstatus=0\n" + "".join(
        f"printf '@@@{i}\\n'; (exit $status); {cmd} 2>&1; status=$?\n" for i, (cmd, _) in enumerate(steps))
    with tempfile.TemporaryDirectory() as scratch:
        got = subprocess.run(["bash", "-c", script], cwd=scratch, env=env, capture_output=True, text=True,
                             timeout=60).stdout
    outputs = re.split(r"^@@@\d+\n", got, flags=re.M)[1:]
    failures = 0
    if len(outputs) != len(steps):
        print(f"{where}: {len(steps)} commands, but {len(outputs)} ran:\n{got}")
        return len(steps), 1
    for (cmd, want), out in zip(steps, outputs):
        if out != want:
            failures += 1
            print(f"{where}: $ {cmd}\n  shows:  {want!r}\n  prints: {out!r}")
    return len(steps), failures


def figures(a, b):
    """The four figures of [a, b], counted here apart from the program."""
    if b < a:
        return [0, 0, 0, 0]
    multiples = lambda m: b // m - (a - 1) // m
    even = multiples(2)
    odd = b - a + 1 - even
    div3_not7 = multiples(3) - multiples(21)
    return [even, odd, div3_not7, max(even, odd, div3_not7)]


def check_join_recipe(docs, env):
    """The documents' join of -n with the input's line numbers, on a file long
    enough to show a fault of order (lines 9 and 10 bad, line 15 blank, 24
    lines): every good line joined to its own pair, in the order of lines."""
    commands = [line[2:] for line in docs.splitlines() if line.startswith("$ ") and " join " in line]
    if len(commands) != 1:
        print(f"docs: expected one join recipe, found {len(commands)}")
        return 1
    lines, want = [], []
    for n in range(1, 25):
        a, b = n * 7 - 40, n * 13 - 30
        line = "x y" if n == 9 else "1 2 3" if n == 10 else "" if n == 15 else f"{a} {b}"
        lines.append(line)
        if line.count(" ") == 1 and line != "x y":
            want.append(" ".join(map(str, [n, a, b] + figures(a, b) + [a, b])))
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "mixed.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        got = subprocess.run(["bash", "-c", "ulimit -f 10240\n" + commands[0]], cwd=scratch, env=env,
                             capture_output=True, text=True, timeout=60)
    if got.stdout.splitlines() != want:
        print(f"docs: the join recipe on 24 lines\n  wants:  {want!r}\n  prints: {got.stdout!r}\n{got.stderr}")
        return 1
    return 0


def main():
    bin_dir, readme, manpage, docs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    env = dict(os.environ, PATH=os.path.abspath(bin_dir) + os.pathsep + os.environ["PATH"], LC_ALL="C")
    total = failures = 0
    documents = [(readme, readme_blocks(open(readme).read())), (manpage, man_blocks(open(manpage).read()))]
    documents += [(doc, readme_blocks(open(doc).read())) for doc in docs]
    for path, blocks in documents[:2]:
        if not blocks:
            print(f"{path}: no examples found")
            return 1
    for path, blocks in documents:
        for block in blocks:
            n, f = check(block, path, env)
            total, failures = total + n, failures + f
    failures += check_join_recipe("".join(open(path).read() for path in [readme] + docs), env)
    print(f"{total} example commands in {len(documents)} documents, {failures} printing something else than shown")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
