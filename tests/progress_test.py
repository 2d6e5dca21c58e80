#!/usr/bin/env python3
"""The progress line of --all, as a terminal shows it: drawn on standard
error once the run has lasted a second, and taken off again before a
message and at the end; never drawn where standard error is a file or
where --no-progress says so.

Each run feeds its input, or drains its output, slowly enough to last
about two seconds, under a time and a file-size limit.
Usage: progress_test.py RANGESTATS
"""
import os
import fcntl
import re
import resource
import struct
import termios
import subprocess
import sys
import tempfile
import threading
import time

BIN = sys.argv[1]
try:  # a container may have no pseudo-terminals (no /dev/pts)
    for fd in os.openpty():
        os.close(fd)
except OSError as e:
    print(f"skipped: no pseudo-terminal can be opened here ({e})")
    sys.exit(77)
PAIRS = b"".join(b"%d %d\n" % (i, i + 100) for i in range(1, 200001))
DRAWN = re.compile(rb"\r(rangestats: [^\r\n]*?: [0-9.]+ MB[^\r\n]*? pairs[^\r\n]*)")


def limits():
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 26, 1 << 26))


def run(args, stdin=b"", stderr_tty=True, slow_in=False, slow_out=False, path=None, stdout_tty=False,
        columns=0):
    """Runs rangestats; returns its status, stdout and stderr as the terminal
    got them (with stdout_tty, both on the one terminal: stderr then holds both).
    A terminal `columns` wide, or of no known width."""
    master, slave = os.openpty() if stderr_tty else (None, None)
    if stderr_tty and columns:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    err_file = tempfile.TemporaryFile() if not stderr_tty else None
    p = subprocess.Popen([BIN, *args] + ([path] if path else []), stdin=subprocess.PIPE,
                         stdout=slave if stdout_tty else subprocess.PIPE,
                         stderr=slave if stderr_tty else err_file, preexec_fn=limits)
    got_err = bytearray()
    reader = None
    if stderr_tty:
        os.close(slave)

        def drain():
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # EIO once the child has closed the terminal
                    return
                if not chunk:
                    return
                got_err.extend(chunk)
        reader = threading.Thread(target=drain)
        reader.start()

    def feed():
        step = len(stdin) // 16 + 1
        for i in range(0, len(stdin), step):
            p.stdin.write(stdin[i:i + step])
            p.stdin.flush()
            if slow_in:
                time.sleep(0.12)
        p.stdin.close()
    feeder = threading.Thread(target=feed)
    feeder.start()
    out = bytearray()
    while not stdout_tty:
        chunk = p.stdout.read(65536)
        if not chunk:
            break
        out.extend(chunk)
        if slow_out:
            time.sleep(0.02)
    feeder.join()
    status = p.wait(timeout=60)
    if reader:
        reader.join(timeout=10)
        os.close(master)
    else:
        err_file.seek(0)
        got_err = err_file.read()
    return status, bytes(out), bytes(got_err)


failures = []


def expect(what, ok):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def cleared_after_each_draw(err, what):
    """Every line drawn is covered by spaces and a carriage return before
    anything else is written."""
    draws = list(DRAWN.finditer(err))
    expect(what + ": a progress line is drawn", bool(draws))
    if draws:
        last = draws[-1]
        rest = err[last.end():]
        width = len(last.group(1))
        expect(what + ": the last line is taken off (got %r)" % rest[:200],
               rest.startswith(b"\r" + b" " * width + b"\r"))
    return draws


reference = subprocess.run([BIN, "--all"], input=PAIRS, capture_output=True, timeout=60).stdout

# On a terminal, from a slow pipe: drawn, then taken off at the end.
status, out, err = run(["--all"], PAIRS, slow_in=True)
expect("a slow pipe: status 0 (got %d)" % status, status == 0)
expect("a slow pipe: the answers", out == reference)
draws = cleared_after_each_draw(err, "a slow pipe")
expect("a slow pipe: names the input and counts what is read",
       all(re.match(rb"rangestats: -: [0-9]+\.[0-9] MB, [0-9]+ pairs, [0-9]+\.[0-9] MB/s$", d.group(1))
           for d in draws))

# A file whose reader waits for the output: its size and the time left.
with tempfile.TemporaryDirectory() as scratch:
    path = os.path.join(scratch, "pairs.txt")
    with open(path, "wb") as f:
        f.write(PAIRS * 2)
    status, out, err = run(["--all", "--table"], slow_out=True, path=path)
    expect("a file: status 0 (got %d)" % status, status == 0)
    draws = cleared_after_each_draw(err, "a file")
    expect("a file: its size and the time left (got %r)" % [d.group(1) for d in draws[:2]],
           any(re.search(rb"pairs\.txt: [0-9.]+ MB of [0-9.]+ MB, [0-9]+ pairs, .* MB/s, [0-9]+:[0-9]{2} left$",
                         d.group(1)) for d in draws))

    # A long name past ASCII: its end, from a character's first byte, in 40
    # columns at most (two a character past ASCII, which may be wide), and
    # taken off by as many; on a terminal 80 columns wide, each line within
    # 79, so that it never wraps.
    name = "pairs-" + "\u00e9" * 20 + "\u65e5\u672c.txt"
    path = os.path.join(scratch, name)
    with open(path, "wb") as f:
        f.write(PAIRS * 2)

    def width(text):
        return sum(1 if ord(c) < 128 else 2 for c in text)
    for columns, most in ((0, 40), (80, 79)):
        status, out, err = run(["--all", "--table"], slow_out=True, path=path, columns=columns)
        what = "a long name past ASCII, %s: " % ("%d columns" % columns if columns else "no width")
        draws = list(DRAWN.finditer(err))
        texts = [d.group(1).decode("utf-8", "replace") for d in draws]
        tails = [t[len("rangestats: ..."):t.index(".txt: ") + 4] for t in texts if ".txt: " in t]
        expect(what + "its end whole (got %r)" % texts[:1],
               status == 0 and bool(texts) and len(tails) == len(texts) and
               all(name.endswith(tail) and width(tail) <= 37 for tail in tails))
        expect(what + "within %d columns (got %r)" % (most, texts[:1]),
               all(width(t) <= most for t in texts) if columns else True)
        if draws:
            expect(what + "taken off (got %r)" % err[draws[-1].end():][:200],
                   err[draws[-1].end():].startswith(b"\r" + b" " * width(texts[-1]) + b"\r"))

# A message while the line is shown (with --keep-going, said as it is met):
# the line taken off first, the message whole, and drawn again after it.
bad = PAIRS.index(b"\n175000 ") + 1
status, out, err = run(["--all", "-k"], PAIRS[:bad] + b"1 x\n" + PAIRS[bad:], slow_in=True)
expect("a bad line: status 1 (got %d)" % status, status == 1)
cleared_after_each_draw(err, "a bad line")
said = re.search(rb"(.)rangestats: line 175000: not an integer: 'x'\r\n", err)
expect("a bad line: the message on a line of its own, after the line taken off (got %r)"
       % (err[said.start() - 80:said.end()] if said else err[-200:]),
       said is not None and DRAWN.search(err[:said.start()]) is not None
       and re.search(rb"\r +\r$", err[:said.start() + 1]) is not None)

# Not where the answers go to the terminal too: the line would break into them.
few = b"".join(PAIRS.splitlines(keepends=True)[:300])
status, out, err = run(["--all"], few, slow_in=True, stdout_tty=True)
expect("answers on the terminal: status 0 (got %d)" % status, status == 0)
expect("answers on the terminal: no line among them (got %r)" % err[:120],
       err.replace(b"\r\n", b"\n") == subprocess.run([BIN, "--all"], input=few, capture_output=True,
                                                     timeout=60).stdout)

# Never without a terminal, nor with --no-progress; --progress into a file.
for args, tty, shown in ((["--all"], False, False), (["--all", "--no-progress"], True, False),
                         (["--all", "--progress"], False, True)):
    status, out, err = run(args, PAIRS, stderr_tty=tty, slow_in=True)
    what = " ".join(args) + (" on a terminal" if tty else " into a file")
    expect(what + ": status 0 (got %d)" % status, status == 0 and out == reference)
    expect(what + (": drawn" if shown else ": nothing on standard error (got %r)" % err[:120]),
           bool(DRAWN.search(err)) == shown and (shown or err == b""))

sys.exit(1 if failures else 0)
