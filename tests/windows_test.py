#!/usr/bin/env python3
"""Drives rangestats.exe as Windows runs it, through Wine, with real pipes
and files: what it prints (every line of its own ending in CR LF, and the
records that --csv writes back as they stood, byte for byte), what it reads (bytes: a 0x1A byte is data, CR LF
handed back whole), the exit statuses, a reader that goes away, a directory,
file names outside ASCII, the notes' commands run as printed by cmd.exe,
and --all on random pairs against the figures computed here.

With --past-4-gib, only a file of 4.4 GB instead: read to its end, and a
pair handed back there.

Usage: windows_test.py WINE RANGESTATS.EXE [--past-4-gib]
       (WINEPREFIX from the environment)
"""
import gzip
import os
import pty
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

WINE, EXE = sys.argv[1], os.path.abspath(sys.argv[2])
PAST_4_GIB = sys.argv[3:] == ["--past-4-gib"]
LIMIT = 120  # seconds for each command


def run(args, stdin=b"", **kwargs):
    """A run of rangestats.exe. No run here should end in failure having
    written nothing at all; yet one did in CI (status 1), and one in about
    3,000 runs here, a different case each time, and none in 500 and 600
    runs of those two cases alone: Wine's own failure to start it, it
    seems. Such a run is said, and run once more."""
    def once():
        return subprocess.run([WINE, EXE, *args], input=stdin, capture_output=True, timeout=LIMIT, **kwargs)

    result = once()
    if result.returncode != 0 and result.stdout == result.stderr == b"":
        print(f"again {args}: the first run wrote nothing, status {result.returncode}")
        result = once()
    return result


def figures(a, b):
    if a > b:
        return 0, 0, 0, 0
    even = b // 2 - (a - 1) // 2
    div3_not7 = (b // 3 - (a - 1) // 3) - (b // 21 - (a - 1) // 21)
    return even, b - a + 1 - even, div3_not7, max(even, b - a + 1 - even, div3_not7)


failures = 0


def check(name, got, want):
    global failures
    if got != want:
        failures += 1
        print(f"FAIL {name}:\n  got:  {got!r}\n  want: {want!r}")
    else:
        print(f"ok   {name}")


def outcome(result):
    return result.returncode, result.stdout, result.stderr


def in_turn(path, runs):
    """What each of `runs` runs in turn answers, on the file `path` as their
    shared standard input."""
    with open(path, "rb") as shared:
        return [subprocess.run([WINE, EXE], stdin=shared, capture_output=True, timeout=LIMIT).stdout
                for _ in range(runs)]


def finish():
    os.chdir("/")
    shutil.rmtree(work)
    print(f"{failures} failed" if failures else "all passed")
    sys.exit(1 if failures else 0)


work = tempfile.mkdtemp()
os.chdir(work)

if PAST_4_GIB:
    # Blank lines past 4 GiB, then two pairs: read to the end, and handed
    # back there (with a 32-bit seek, the second run would find nothing).
    # The file is removed whatever the outcome; where it cannot be written
    # whole, the test is skipped (status 77) with the reason.
    BIG = 66 * (1 << 26) + len(b"1 10\r\n-5 5\r\n")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        print(f"writes one file of {BIG / 1e9:.1f} GB in {work}")
        free = shutil.disk_usage(work).free
        if free < BIG + (1 << 28):
            print(f"SKIP: {work} has {free / 1e9:.1f} GB free, and this test needs {BIG / 1e9:.1f} GB (set TMPDIR)")
            sys.exit(77)
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        try:
            with open("big.txt", "wb") as f:
                f.truncate(BIG)
            os.remove("big.txt")
        except OSError as e:
            print(f"SKIP: one file in {work} cannot grow to {BIG / 1e9:.1f} GB: {e.strerror} (a ulimit -f, "
                  "a quota or the file system)")
            sys.exit(77)
        with open("big.txt", "wb") as f:
            blank = b"\n" * (1 << 26)
            for _ in range(66):
                f.write(blank)
            f.write(b"1 10\r\n-5 5\r\n")
        check("two runs in turn, 4.4 GB into a file", in_turn("big.txt", 2),
              [b"5 5 3\r\n5\r\n", b"5 6 2\r\n6\r\n"])
        check("--all to the end of 4.4 GB", outcome(run(["--all", "-t", "big.txt"])),
              (0, b"1 10 5 5 3 5\r\n-5 5 5 6 2 6\r\n", b""))
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)
    print(f"{failures} failed" if failures else "all passed")
    sys.exit(1 if failures else 0)
with open("pairs.txt", "wb") as f:
    f.write(b"1 10\r\n-5 5\n\n2147483647 -2147483648\r\n")
with open("ctrl-z.txt", "wb") as f:
    f.write(b"1 10\n\x1a 2\n3 4\n")
os.mkdir("a folder")
# Cells with line breaks, as a spreadsheet writes them: LF and CR LF within quotes.
QUOTED = b'a,b,n\r\n1,10,"two\nlines"\r\n2,3,"crlf\r\ninside"\r\n'
QUOTED_ANSWERED = b'a,b,n,even,odd,div3_not7,largest\r\n1,10,"two\nlines",5,5,3,5\r\n2,3,"crlf\r\ninside",1,1,1,1\r\n'
with open("q.csv", "wb") as f:
    f.write(QUOTED)
# Files that notes give a command for, as cmd.exe runs it.
for name, content in (("header.txt", b"lo hi\r\n1 10\r\n"), ("comment.txt", b"# pairs\r\n1 10\r\n"),
                      ("semi.csv", b"start;end\r\n1;10\r\n"), ("mac.txt", b"1 10\r-5 5\r"),
                      ("cut.gz", b"\x1f\x8b\x08\x00\x00\x00\x00\x00"),
                      ("pairs.gz", gzip.compress(b"1 10\r\n-5 5\r\n", mtime=0)),
                      ("semi.gz", gzip.compress(b"start;end\r\n1;10\r\n", mtime=0)),
                      # A zstd frame of "1 10\n", as zstd -c writes it.
                      ("pairs.zst", bytes.fromhex("28b52ffd0458290000312031300a614149dc"))):
    with open(name, "wb") as f:
        f.write(content)
# Files for wildcards, made out of name order; a folder that matches too.
for name, pair in (("w-c.txt", b"3 4\r\n"), ("w-a.txt", b"1 2\r\n"), ("W-b.txt", b"2 3\r\n"),
                   ("a folder/w-d.txt", b"4 5\r\n")):
    with open(name, "wb") as f:
        f.write(pair)
os.mkdir("w-folder.txt")
with open("p\u00e4rchen \u6570.txt", "wb") as f:
    f.write(b"1 10\n")

# (name, arguments, standard input, status, standard output, standard error)
CASES = [
    ("operands", ["1", "10"], b"", 0, b"5 5 3\r\n5\r\n", b""),
    ("one pair from standard input, CR LF in", [], b"1 10\r\n", 0, b"5 5 3\r\n5\r\n", b""),
    ("a table", ["-t", "1", "10", "-5", "5"], b"", 0, b"1 10 5 5 3 5\r\n-5 5 5 6 2 6\r\n", b""),
    ("csv", ["--csv", "1", "10"], b"", 0, b"a,b,even,odd,div3_not7,largest\r\n1,10,5,5,3,5\r\n", b""),
    ("--all on LF and CR LF lines", ["--all", "-t", "pairs.txt"], b"", 0,
     b"1 10 5 5 3 5\r\n-5 5 5 6 2 6\r\n2147483647 -2147483648 0 0 0 0\r\n", b""),
    ("a 0x1A byte is data, not the end", ["--all", "ctrl-z.txt"], b"", 1, b"5 5 3\r\n5\r\n",
     b"rangestats: ctrl-z.txt:2: not an integer: '\\x1a' (a Ctrl+Z, as copy a+b c appends it: copy /b a+b c joins files without one)\r\n"),
    ("a 0x1A byte on standard input", ["--all"], b"1 10\n\x1a\n", 1, b"5 5 3\r\n5\r\n",
     b"rangestats: line 2: not an integer: '\\x1a' (a Ctrl+Z, as copy a+b c appends it: copy /b a+b c joins files without one)\r\n"),
    ("a directory", ["--all", "a folder"], b"", 1, b"", b"rangestats: a folder: Is a directory\r\n"),
    ("a directory named with a backslash", ["--all", "a folder\\"], b"", 1, b"",
     b"rangestats: a folder\\: Is a directory\r\n"),
    ("a name outside ASCII", ["--all", "-t", "p\u00e4rchen \u6570.txt"], b"", 0, b"1 10 5 5 3 5\r\n", b""),
    ("a missing name outside ASCII", ["--all", "n\u00f6.txt"], b"", 1, b"",
     "rangestats: n\u00f6.txt: No such file or directory\r\n".encode()),
    ("--csv writes records back as they stood, from a file", ["--all", "--from-csv", "--csv", "q.csv"], b"", 0,
     QUOTED_ANSWERED, b""),
    ("--csv writes records back as they stood, from a pipe", ["--all", "--from-csv", "--csv"], QUOTED, 0,
     QUOTED_ANSWERED, b""),
    ("the answers alone are text", ["--all", "--from-csv", "-n", "-t", "q.csv"], b"", 0,
     b"2 1 10 5 5 3 5\r\n4 2 3 1 1 1 1\r\n", b""),
    ("a record not answered, and a sep= line", ["-ak", "--from-csv", "--csv"], b"sep=;\na;b\n1;x\n\n6;9", 1,
     b"sep=;\r\na;b;even;odd;div3_not7;largest\r\n1;x;;;;\r\n\r\n6;9;2;2;2;2\r\n",
     b"rangestats: line 3: column 'b': not an integer: 'x'\r\nrangestats: 1 line not answered\r\n"),
    ("a header line: more +1", ["--all", "-t", "header.txt"], b"", 1, b"",
     b"rangestats: header.txt:1: not an integer: 'lo' (a header line? skip it: more +1 header.txt | rangestats "
     b"--all --table)\r\n"),
    ("a comment line: findstr", ["--all", "comment.txt"], b"", 1, b"",
     b"rangestats: comment.txt:1: not an integer: '#' (comment lines are not read: findstr /v /b \"#\" comment.txt "
     b"| rangestats --all)\r\n"),
    ("semicolons: -d semicolon", ["--all", "--from-csv", "-t", "semi.csv"], b"", 1, b"",
     b"rangestats: semi.csv:1: the header names fewer than two columns: 'start;end' (fields separated by ';'? "
     b"-d semicolon)\r\n"),
    ("a slash option", ["/all", "pairs.txt"], b"", 2, b"",
     b"rangestats: not an integer: '/all' (options are written with '-': --all)\r\n"
     b"Try 'rangestats --help' for more information.\r\n"),
    ("lines ending in CR alone", ["--all", "mac.txt"], b"", 1, b"",
     b"rangestats: mac.txt:1: more after the pair: '-5' (lines end in CR alone, as old Mac files do: save it with "
     b"CR LF line ends)\r\n"),
    ("gzip, read without zcat", ["--all", "-t", "pairs.gz"], b"", 0, b"1 10 5 5 3 5\r\n-5 5 5 6 2 6\r\n", b""),
    ("gzip with --from-csv", ["--all", "-d", ";", "-t", "semi.gz"], b"", 0, b"1 10 5 5 3 5\r\n", b""),
    ("gzip cut short", ["--all", "cut.gz"], b"", 1, b"", b"rangestats: cut.gz:1: the gzip stream is cut short\r\n"),
    ("zstd, read without zstd -dc", ["--all", "-t", "pairs.zst"], b"", 0, b"1 10 5 5 3 5\r\n", b""),
    ("wildcards, in name order", ["--all", "-t", "w-*.txt", "pairs.gz"], b"", 0,
     b"1 2 1 1 0 1\r\n2 3 1 1 1 1\r\n3 4 1 1 1 1\r\n1 10 5 5 3 5\r\n-5 5 5 6 2 6\r\n", b""),
    ("a wildcard in a folder, named with it", ["--all", "a folder\\w-?.txt", "w-?.txt"], b"", 0,
     b"1 1 0\r\n1\r\n1 1 0\r\n1\r\n1 1 1\r\n1\r\n1 1 1\r\n1\r\n", b""),
    ("a pattern that matches no file", ["--all", "pairs.txt", "nothing-*.txt"], b"", 1, b"",
     b"rangestats: nothing-*.txt: no file matches\r\n"),
    ("bad input", ["1", "x"], b"", 1, b"", b"rangestats: not an integer: 'x'\r\n"),
    ("a usage error", ["--tabel"], b"", 2, b"",
     b"rangestats: unrecognized option '--tabel' (did you mean '--table'?)\r\n"
     b"Try 'rangestats --help' for more information.\r\n"),
]
for name, args, stdin, status, out, err in CASES:
    check(name, outcome(run(args, stdin)), (status, out, err))

# Each note's command run as printed, by cmd.exe (Wine's), rangestats.exe
# in the folder. Wine 8's more takes no +N and its findstr writes nothing:
# a command that needs one is run where the tool does on a probe what
# Windows's does, and said to be skipped elsewhere.
shutil.copy(EXE, "rangestats.exe")
with open("probe.txt", "wb") as f:
    f.write(b"#x\r\ny\r\n")


def by_cmd(command):
    return subprocess.run([WINE, "cmd", "/c", command], capture_output=True, timeout=LIMIT)


def note_of(args):
    return re.search(rb"\((?:[^(]*: |[^(]*\? )(.*)\)\r\n$", run(args).stderr).group(1).decode()


HINTED = [  # (the run that gives the note, the command made of it, the probe of its tool, the answers)
    (["--all", "-t", "header.txt"], "{}", ("more +1 probe.txt", b"y\r\n"), b"1 10 5 5 3 5\r\n"),
    (["--all", "comment.txt"], "{}", ('findstr /v /b "#" probe.txt', b"y\r\n"), b"5 5 3\r\n5\r\n"),
    (["--all", "--from-csv", "-t", "semi.csv"], "rangestats --all --from-csv -t {} semi.csv", None,
     b"1 10 5 5 3 5\r\n"),
]
if by_cmd("echo ok").stdout != b"ok\r\n":
    print("skip the notes' commands: no cmd.exe here")
else:
    for args, made, probe, answers in HINTED:
        command = made.format(note_of(args))
        if probe and by_cmd(probe[0]).stdout != probe[1]:
            print(f"skip {command}: this cmd.exe's {probe[0].split()[0]} is not Windows's")
            continue
        check(f"as printed, in cmd.exe: {command}", outcome(by_cmd(command)), (0, answers, b""))

help_text = run(["--help"]).stdout
check("/? prints the help", outcome(run(["/?"])), (0, help_text, b""))
check("/? among options prints the help", outcome(run(["--all", "/?"])), (0, help_text, b""))
check("-? prints the help", outcome(run(["-?"])), (0, help_text, b""))
check("--help ends every line in CR LF", (help_text.count(b"\n"), help_text.count(b"\r\n")),
      (help_text.count(b"\r\n"), help_text.count(b"\n")))

# The hand-back: each run takes one pair of a shared standard input, CR LF or
# not. (Text mode would land it a byte late for each CR it had removed.)
with open("shared.txt", "wb") as f:
    f.write(b"1 10\r\n-5 5\r\n-5 5\r\n-5 5\n2147483647 -2147483648\r\n")
check("runs in turn on one standard input", in_turn("shared.txt", 5),
      [b"5 5 3\r\n5\r\n"] + [b"5 6 2\r\n6\r\n"] * 3 + [b"0 0 0\r\n0\r\n"])

# Through a pipe, each answer comes as soon as its pair, before the input ends.
typing = subprocess.Popen([WINE, EXE, "--all"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
heard = []
for line, answer in ((b"1 10\n", b"5 5 3\r\n5\r\n"), (b"-5 5\r\n", b"5 6 2\r\n6\r\n")):
    typing.stdin.write(line)
    typing.stdin.flush()
    got = b""
    while len(got) < len(answer) and select.select([typing.stdout], [], [], 30)[0]:
        got += os.read(typing.stdout.fileno(), 64)
    heard.append(got)
typing.stdin.close()
check("answers as pairs are typed", (heard, typing.wait(timeout=LIMIT)),
      ([b"5 5 3\r\n5\r\n", b"5 6 2\r\n6\r\n"], 0))

# At a console (Wine's, on a terminal of its own): what it shows of a run,
# typing `typed` once the console has the terminal (then it reads it raw),
# up to `done` or the end of the run; without the terminal's escapes and CRs.
def shown_at_console(args, typed=b"", done=None):
    console, terminal = pty.fork()
    if console == 0:
        os.execvp(WINE, [WINE, EXE, *args])
    deadline = time.monotonic() + LIMIT
    if typed:
        while termios.tcgetattr(terminal)[3] & termios.ICANON and time.monotonic() < deadline:
            time.sleep(0.1)
        os.write(terminal, typed)
    shown = b""
    while not (done and re.search(done, shown)) and time.monotonic() < deadline:
        if select.select([terminal], [], [], 1)[0]:
            try:
                got = os.read(terminal, 1024)
            except OSError:  # the run ended and the terminal with it
                break
            if not got:
                break
            shown += got
    os.kill(console, signal.SIGKILL)
    os.waitpid(console, 0)
    os.close(terminal)
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\r", b"", shown)


# Each answer comes as its line is typed. Ctrl+Z then Enter, which ends the
# input on Windows, is not checked: Wine's console does not deliver it.
check("answers as a pair is typed at a console",
      shown_at_console(["--all"], b"1 10\r", rb"5 5 3\r*\n5\r*\n"), b"1 10\n5 5 3\n5\n")
# A name in a message shows as typed, whatever the console's code page (its
# UTF-8 bytes written as they are showed in code page 437). Wine 8's console
# shows each half of a character outside the first 65536 (an emoji) as a
# replacement mark, what it is given being right: that one is not checked.
check("a file's name shown at a console as typed", shown_at_console(["--all", "nope_\u00e9\u65e5\u672c.txt"]),
      "rangestats: nope_\u00e9\u65e5\u672c.txt: No such file or directory\n".encode())

# The progress line at the console: the file's name as typed, its end from
# a character's first byte, the line within the console's 80 columns (a
# wider one wraps, shown at two lines); 384 MB of line ends in gzip members,
# long enough to show it.
name = "progress_" + "\u00e9" * 20 + "\u65e5\u672c.gz"
member = gzip.compress(b"\n" * (1 << 24), mtime=0)
with open(name, "wb") as f:
    f.write(member * 24)
shown = shown_at_console(["--all", "--progress", name]).decode("utf-8", "replace")
lines = ["rangestats: " + line for line in shown.split("rangestats: ")[1:]]
check("the progress line at a console: the name as typed, within 79 columns",
      (bool(lines), [line for line in lines if not re.fullmatch(
          "rangestats: \\.\\.\\.(\u00e9)+\u65e5\u672c\\.gz: [0-9.]+ MB of [0-9.]+ MB, 0 pairs, [^\n]*"
          " left *", line) or sum(1 if ord(c) < 128 else 2 for c in line.rstrip()) > 79]),
      (True, []))
os.remove(name)

# A reader that goes away ends rangestats quietly, status 1, as SIGPIPE does.
rng = random.Random(31)
pairs = []
for _ in range(200000):
    a = rng.randint(-2**31, 2**31 - 1)
    b = a + rng.randint(0, 1000) if rng.random() < 0.5 else rng.randint(-2**31, 2**31 - 1)
    pairs.append((a, min(b, 2**31 - 1)))
with open("random.txt", "w", newline="") as f:
    f.writelines(f"{a} {b}{chr(13) if i % 3 == 0 else ''}\n" for i, (a, b) in enumerate(pairs))
reader = subprocess.Popen([WINE, EXE, "--all", "random.txt"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
reader.stdout.read(10)
reader.stdout.close()
said = reader.stderr.read()
check("a reader that goes away", (reader.wait(timeout=LIMIT), said), (1, b""))

# Every pair of a file with --all, on each path, against the figures computed here.
want = b"".join(b"%d %d %d %d %d %d\r\n" % (a, b, *figures(a, b)) for a, b in pairs)
# And their CSV with a text beside each pair, some holding LF or CR LF
# within quotes, written back with --csv: each record's bytes as they stood,
# then its figures and CR LF.
texts = [f'"t{i}\nx"' if i % 5 == 0 else f'"c{i}\r\ny"' if i % 7 == 0 else f"n{i}" for i in range(len(pairs))]
with open("random.csv", "wb") as f:
    f.write(b"a,b,n\r\n" + b"".join(b"%d,%d,%s\r\n" % (a, b, n.encode()) for (a, b), n in zip(pairs, texts)))
want_csv = b"a,b,n,even,odd,div3_not7,largest\r\n" + b"".join(
    b"%d,%d,%s,%d,%d,%d,%d\r\n" % (a, b, n.encode(), *figures(a, b)) for (a, b), n in zip(pairs, texts))
for path in ("", "sse2", "avx2", "avx512"):
    env = dict(os.environ, RANGESTATS_SIMD=path) if path else os.environ
    name = f"RANGESTATS_SIMD={path}" if path else "the processor's fastest path"
    for args, wanted in ((["--all", "--table", "random.txt"], want),
                         (["--all", "--from-csv", "--csv", "random.csv"], want_csv)):
        got = subprocess.run([WINE, EXE, *args], capture_output=True, timeout=LIMIT, env=env)
        if path != "sse2" and got.returncode == 2 and b"not a path this processor can run" in got.stderr:
            print(f"skip {' '.join(args)}, {name}: not on this processor")
            continue
        check(f"{' '.join(args)} on 200000 random pairs, {name}", (got.returncode, got.stdout == wanted, got.stderr),
              (0, True, b""))
finish()
