#!/usr/bin/env python3
"""Checks that each apt line of the README names every package that the
commands after it need: for every program that those commands run (the
workflows, the tests they run, the measuring scripts), the Debian package
that holds it is on the line, or a package that the line's packages depend
on, or one that every Debian system has (Essential or Priority required).
A section is checked where its apt line has been installed.

Usage: apt_lines_test.py README.md   (exit 77: not a Debian system)
"""
import os
import re
import shutil
import subprocess
import sys

# The programs that the commands after each section's apt line run.
PROGRAMS = {
    # cmake --workflow --preset package: the build, the tests (end-to-end,
    # documented examples, install, package), cpack, lintian and hardening-check.
    "Install": ["cmake", "cpack", "ctest", "ninja", "c++", "cc", "gzip", "groff", "python3", "sqlite3",
                "bash", "dpkg-deb", "dpkg-shlibdeps", "file", "objdump", "hardening-check", "lintian", "mlr", "zstd"],
    # cmake --workflow --preset release (with the recipes of examples/ on Slurm
    # and GNU parallel), bench/process.sh and bench/throughput.sh, and the
    # Windows workflows (mingw-w64, Wine).
    "Development": ["cmake", "ctest", "ninja", "c++", "cc", "gzip", "groff", "python3", "sqlite3", "bash",
                    "strace", "valgrind", "mawk", "dpkg-deb", "mlr", "zstd", "parallel", "sbatch", "sinfo", "slurmctld",
                    "slurmd", "munged", "x86_64-w64-mingw32-g++-posix", "x86_64-w64-mingw32-gcc-posix",
                    "x86_64-w64-mingw32-objdump", "wine", "wineserver", "wineboot"],
}
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"


def apt_line(readme, section):
    m = re.search(rf"^## {section}\b(.*?)(?=^## |\Z)", readme, re.S | re.M)
    for block in re.findall(r"```\n(.*?)```", m.group(1) if m else "", re.S):
        for line in block.splitlines():
            if "apt-get install" in line:
                return line.split("apt-get install", 1)[1].split()
    return None


def package_of(program):
    path = shutil.which(program, path=SYSTEM_PATH)
    if path is None:
        return None, f"{program} is not installed in {SYSTEM_PATH}"
    real = os.path.realpath(path)
    # With merged /usr, dpkg may know /usr/bin/gzip as /bin/gzip.
    for candidate in (real, re.sub(r"^/usr(/s?bin/)", r"\1", real)):
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        # A diverted file is listed after the lines that name the diversion.
        owners = [line for line in found.stdout.splitlines() if not line.startswith("diversion by ")]
        if found.returncode == 0 and owners:
            return owners[0].split(":")[0], None
    return None, f"{program} ({real}) is in no Debian package"


def closure(packages):
    out = subprocess.run(["apt-cache", "depends", "--recurse", "--installed", "--no-recommends", "--no-suggests",
                          "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances", *packages],
                         capture_output=True, text=True).stdout
    return {line.split(":")[0] for line in out.splitlines() if line and not line.startswith(" ")}


def installed(package):
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True).stdout
    return status.endswith("installed") and "not-installed" not in status


def always_there(package):
    fields = subprocess.run(["dpkg-query", "-W", "-f=${Essential} ${Priority}", package],
                            capture_output=True, text=True).stdout
    return fields.startswith("yes") or fields.endswith("required")


def main():
    if not shutil.which("dpkg") or not shutil.which("apt-cache"):
        print("not a Debian system: the apt lines are not checked")
        return 77
    readme = open(sys.argv[1]).read()
    problems = []
    checked = 0
    for section, programs in PROGRAMS.items():
        line = apt_line(readme, section)
        if line is None:
            problems.append(f"## {section}: no apt-get install line")
            continue
        packages = [p for p in line if not p.startswith("-")]
        missing = [p for p in packages if not installed(p)]
        if missing:
            print(f"## {section}: not checked, its apt line is not installed here (no {' '.join(missing)})")
            continue
        checked += 1
        given = closure(packages)
        for program in programs:
            package, problem = package_of(program)
            if problem:
                problems.append(f"## {section}: {problem}")
            elif package not in given and not always_there(package):
                problems.append(f"## {section}: {program} comes with {package}, which the apt line does not bring")
    for problem in problems:
        print(problem)
    print(f"{checked} of the README's apt lines checked against the programs their commands run: "
          f"{len(problems)} problems")
    if problems:
        return 1
    return 0 if checked else 77


if __name__ == "__main__":
    sys.exit(main())
