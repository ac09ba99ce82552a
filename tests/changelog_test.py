#!/usr/bin/env python3
"""The changelog reader: changelog text in, the newest release's version and time (or
the error) out. The newest release is the project's version, so it must be
major.minor.patch. Where dpkg-parsechangelog is installed, every row that the
reader takes is checked against it too.

Usage: changelog_test.py CMAKE CHANGELOG_CMAKE
"""
import os
import shutil
import subprocess
import sys
import tempfile

ME = "Jo Maintainer <jo@example.org>"
BULLET = "  * First release.\n"


def entry(version="1.0.0", date="Mon, 14 Dec 2026 12:00:00 +0000", body=BULLET,
          suite="unstable"):
    return f"months ({version}) {suite}; urgency=medium\n\n{body}\n -- {ME}  {date}\n"


# name, changelog text, expected: (version, time) or a part of the error
ROWS = [
    ("one release", entry(), ("1.0.0", 1797249600)),
    ("dch's [ Name ] lines", entry(body="  [ Jo Maintainer ]\n" + BULLET + "\n  [ Al Other ]\n"
                                        "  * More.\n"), ("1.0.0", 1797249600)),
    ("a ; and a % in a bullet", entry(body="  * Names; 100% of them,\n    and %{macro}.\n"),
     ("1.0.0", 1797249600)),
    ("an offset west of UTC", entry(date="Sun, 13 Dec 2026 23:30:00 -0800"), ("1.0.0", 1797233400)),
    ("an offset east of UTC", entry(date="Mon, 14 Dec 2026 05:30:00 +0530"), ("1.0.0", 1797206400)),
    ("no weekday, a one-digit day", entry(date="1 Mar 2024 00:00:00 +0000"), ("1.0.0", 1709251200)),
    ("a leap day", entry(date="Thu, 29 Feb 2024 23:59:59 +0000"), ("1.0.0", 1709251199)),
    ("before 1970", entry(date="Wed, 31 Dec 1969 00:00:00 +0000"), ("1.0.0", -86400)),
    ("the newest release comes first", entry() + "\n" + entry("0.9.0", "Tue, 01 Dec 2026 12:00:00 +0000"),
     ("1.0.0", 1797249600)),
    ("a pre-release of the version", entry("1.0.0~rc1"), "the newest release is 1.0.0~rc1"),
    ("a Debian revision", entry("1.0.0-1"), "the newest release is 1.0.0-1"),
    ("a later snapshot", entry("1.0.0+git1"), "the newest release is 1.0.0+git1"),
    ("the next release", entry("1.0.1") + "\n" + entry(), ("1.0.1", 1797249600)),
    ("dch's UNRELEASED", entry("1.0.1", suite="UNRELEASED"), ("1.0.1", 1797249600)),
    ("a version of two numbers", entry("2.10"), "the newest release is 2.10"),
    ("an epoch", entry("1:1.0.0"), "the newest release is 1:1.0.0"),
    ("a wrong weekday", entry(date="Tue, 14 Dec 2026 12:00:00 +0000"), "is a Mon, not a Tue"),
    ("no closing line", entry().split(" -- ")[0], "has no closing line"),
    ("a line out of place", entry() + "stray text\n", "not a release line"),
    ("no release", "\n", "no release"),
]


def read(cmake, script, path):
    run = subprocess.run([cmake, f"-DCHANGELOG={path}", "-P", script],
                         capture_output=True, text=True, check=False)
    if run.returncode != 0:
        return " ".join(run.stderr.split())  # CMake wraps its messages
    version, time = run.stderr.split()
    return version, int(time)


def dpkg(path):
    fields = []
    for field in ("Version", "Timestamp"):
        run = subprocess.run(["dpkg-parsechangelog", "-l", path, "-S", field],
                             capture_output=True, text=True, check=True)
        fields.append(run.stdout.strip())
    return fields[0], int(fields[1])


def main():
    cmake, script = sys.argv[1:3]
    have_dpkg = shutil.which("dpkg-parsechangelog") is not None
    if not have_dpkg:
        print("dpkg-parsechangelog is not installed: rows are not checked against it")
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "changelog")
        for name, text, want in ROWS:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            got = read(cmake, script, path)
            problems = []
            if isinstance(want, str):
                if not isinstance(got, str) or want not in got:
                    problems.append(f"got {got!r}, expected an error with {want!r}")
            else:
                if got != want:
                    problems.append(f"got {got!r}, expected {want!r}")
                if have_dpkg and dpkg(path) != want:
                    problems.append(f"dpkg-parsechangelog reads {dpkg(path)!r}")
            print(f"{'FAIL' if problems else 'ok  '}  {name}")
            for problem in problems:
                print(f"      {problem}")
            failed += bool(problems)
    print(f"{len(ROWS) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
