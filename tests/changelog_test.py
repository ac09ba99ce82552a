#!/usr/bin/env python3
"""The changelog reader: changelog text in, the newest release's version, time and
distribution (or the error) out. The newest release is the project's version, so it
must be major.minor.patch. An error names the file and the line, and quotes the line
as it stands. Where dpkg-parsechangelog is installed, every row that the reader takes
is checked against it too.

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


# name, changelog text, expected: (version, time, distribution), or a part of the error
# and the number of the line that it quotes (None: no line)
ROWS = [
    ("one release", entry(), ("1.0.0", 1797249600, "unstable")),
    ("dch's [ Name ] lines", entry(body="  [ Jo Maintainer ]\n" + BULLET + "\n  [ Al Other ]\n"
                                        "  * More.\n"), ("1.0.0", 1797249600, "unstable")),
    ("a ; and a % in a bullet", entry(body="  * Names; 100% of them,\n    and %{macro}.\n"),
     ("1.0.0", 1797249600, "unstable")),
    ("an offset west of UTC", entry(date="Sun, 13 Dec 2026 23:30:00 -0800"),
     ("1.0.0", 1797233400, "unstable")),
    ("an offset east of UTC", entry(date="Mon, 14 Dec 2026 05:30:00 +0530"),
     ("1.0.0", 1797206400, "unstable")),
    ("no weekday, a one-digit day", entry(date="1 Mar 2024 00:00:00 +0000"),
     ("1.0.0", 1709251200, "unstable")),
    ("a leap day", entry(date="Thu, 29 Feb 2024 23:59:59 +0000"), ("1.0.0", 1709251199, "unstable")),
    ("before 1970", entry(date="Wed, 31 Dec 1969 00:00:00 +0000"), ("1.0.0", -86400, "unstable")),
    ("the newest release comes first", entry() + "\n" + entry("0.9.0", "Tue, 01 Dec 2026 12:00:00 +0000"),
     ("1.0.0", 1797249600, "unstable")),
    ("a pre-release of the version", entry("1.0.0~rc1"), ("the newest release is 1.0.0~rc1", 1)),
    ("a Debian revision", entry("1.0.0-1"), ("the newest release is 1.0.0-1", 1)),
    ("a later snapshot", entry("1.0.0+git1"), ("the newest release is 1.0.0+git1", 1)),
    ("the next release", entry("1.0.1") + "\n" + entry(), ("1.0.1", 1797249600, "unstable")),
    ("dch's UNRELEASED", entry("1.0.1", suite="UNRELEASED"), ("1.0.1", 1797249600, "UNRELEASED")),
    ("a version of two numbers", entry("2.10"), ("the newest release is 2.10", 1)),
    ("an epoch", entry("1:1.0.0"), ("the newest release is 1:1.0.0", 1)),
    ("a wrong weekday", entry(date="Tue, 14 Dec 2026 12:00:00 +0000"), ("is a Mon, not a Tue", 5)),
    ("one space before the time", entry().replace(">  ", "> "), ("not a closing line", 5)),
    ("no closing line", entry().split(" -- ")[0], ("release 1.0.0 has no closing line", 1)),
    ("a second release before the first closes", entry().split(" -- ")[0] + entry("0.9.0"),
     ("release 1.0.0 has no closing line", 1)),
    ("a line out of place", entry() + "stray text\n", ("not a release line", 6)),
    ("no release", "\n", ("no release", None)),
]


def read(cmake, script, path):
    run = subprocess.run([cmake, f"-DCHANGELOG={path}", "-P", script],
                         capture_output=True, text=True, check=False)
    if run.returncode != 0:
        return run.stderr
    version, time, distribution = run.stderr.split()
    return version, int(time), distribution


def dpkg(path):
    run = subprocess.run(["dpkg-parsechangelog", "-l", path], capture_output=True, text=True,
                         check=True)
    fields = dict(line.split(": ", 1) for line in run.stdout.splitlines() if ": " in line)
    return fields["Version"], int(fields["Timestamp"]), fields["Distribution"]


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
            if len(want) == 2:
                part, number = want
                # CMake wraps its messages, but keeps a line that it indents as it is.
                words = " ".join(got.split()) if isinstance(got, str) else ""
                where = f"{path}:{number}: " if number else f"{path}: "
                quoted = f'\n    "{text.splitlines()[number - 1]}"\n' if number else ""
                if not isinstance(got, str) or part not in words or where not in words \
                        or quoted not in got:
                    problems.append(f"got {got!r}, expected an error at {where!r} with "
                                    f"{part!r} and the line {quoted!r}")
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
