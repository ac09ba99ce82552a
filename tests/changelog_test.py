#!/usr/bin/env python3
"""The changelog reader: changelog text in, the newest release's version, time and
distribution (or the error) out. The newest release is the project's version, so it
must be major.minor.patch. An error names the file and the line, and quotes the line
as it stands. Where dpkg's parser is installed, every row that the reader takes is
checked against it too.

Usage: changelog_test.py CMAKE CHANGELOG_CMAKE
"""
import concurrent.futures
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


# What the reader gives for each of PATHS, read in one CMake, which takes far less than
# one for each: None if any of them stops it.
READ_ALL = """include({script})
foreach(file IN LISTS FILES)
    months_read_changelog(${{file}})
    message("${{MONTHS_CHANGELOG_VERSION}} ${{MONTHS_CHANGELOG_EPOCH}} \\
${{MONTHS_CHANGELOG_DISTRIBUTION}}")
endforeach()
"""


def read_all(cmake, script, paths, tmp):
    reader = os.path.join(tmp, "read_all.cmake")
    with open(reader, "w", encoding="utf-8") as f:
        f.write(READ_ALL.format(script=script))
    run = subprocess.run([cmake, f"-DFILES={';'.join(paths)}", "-P", reader],
                         capture_output=True, text=True, check=False)
    if run.returncode != 0:
        return None
    return [(v, int(t), d) for v, t, d in map(str.split, run.stderr.splitlines())]


# What dpkg's own parser, dpkg-parsechangelog's, reads of each file: one Perl for all,
# since each start of it takes a tenth of a second. None where dpkg's Perl modules
# (libdpkg-perl) are not installed.
DPKG = """use Dpkg::Changelog::Parse;
for (@ARGV) { my $c = changelog_parse(file => $_);
              print join(" ", map { $c->{$_} // "" } qw(Version Timestamp Distribution)), "\n" }"""


def dpkg(paths):
    if not shutil.which("perl") or subprocess.run(["perl", "-MDpkg::Changelog::Parse", "-e1"],
                                                  capture_output=True, check=False).returncode:
        return None
    run = subprocess.run(["perl", "-e", DPKG, *paths], capture_output=True, text=True,
                         check=True)
    return [(v, int(t), d) for v, t, d in map(str.split, run.stdout.splitlines())]


# The problems of a row whose changelog is at PATH, or none. GOT is what the reader gave
# for it in a batch, if it was read so.
def check(cmake, script, path, text, want, got=None):
    got = got or read(cmake, script, path)
    if len(want) == 3:
        return [f"got {got!r}, expected {want!r}"] if got != want else []
    part, number = want
    # CMake wraps its messages, but keeps a line that it indents as it is.
    words = " ".join(got.split()) if isinstance(got, str) else ""
    where = f"{path}:{number}: " if number else f"{path}: "
    quoted = f'\n    "{text.splitlines()[number - 1]}"\n' if number else ""
    if not isinstance(got, str) or part not in words or where not in words \
            or quoted not in got:
        return [f"got {got!r}, expected an error at {where!r} with {part!r} and the line "
                f"{quoted!r}"]
    return []


def main():
    cmake, script = sys.argv[1:3]
    failed = 0
    # Each row waits on CMake: as many rows at once as there are CPUs for them, no more,
    # since more only wait on each other.
    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    with tempfile.TemporaryDirectory() as tmp, \
            concurrent.futures.ThreadPoolExecutor(max_workers=min(cpus or 1, 4)) as pool:
        paths = []
        for i, (_, text, _) in enumerate(ROWS):
            paths.append(os.path.join(tmp, str(i), "changelog"))
            os.mkdir(os.path.dirname(paths[-1]))
            with open(paths[-1], "w", encoding="utf-8") as f:
                f.write(text)
        # The rows that the reader takes are read in one CMake, and each alone only if
        # that one stops; the rest each alone, at once. Reported in the table's order.
        taken = [i for i, (_, _, want) in enumerate(ROWS) if len(want) == 3]
        batch = read_all(cmake, script, [paths[i] for i in taken], tmp)
        got = dict(zip(taken, batch)) if batch and len(batch) == len(taken) else {}
        results = [pool.submit(check, cmake, script, path, text, want, got.get(i))
                   for i, (path, (_, text, want)) in enumerate(zip(paths, ROWS))]
        # Every row that the reader takes is read alike by dpkg.
        parsed = dpkg([paths[i] for i in taken])
        if parsed is None:
            print("dpkg's parser (libdpkg-perl) is not installed: rows are not checked against it")
        dpkg_reads = dict(zip(taken, parsed or []))
        for i, ((name, _, want), result) in enumerate(zip(ROWS, results)):
            problems = result.result()
            if dpkg_reads.get(i, want) != want:
                problems.append(f"dpkg-parsechangelog reads {dpkg_reads[i]!r}")
            print(f"{'FAIL' if problems else 'ok  '}  {name}")
            for problem in problems:
                print(f"      {problem}")
            failed += bool(problems)
        # The release before the newest, which the upgrade test installs first: none
        # where the changelog has one release.
        rows = {name: i for i, (name, _, _) in enumerate(ROWS)}
        for row, want in (("the newest release comes first", "0.9.0"), ("one release", "")):
            run = subprocess.run([cmake, f"-DCHANGELOG={paths[rows[row]]}", "-DFIELD=previous",
                                  "-P", script], capture_output=True, text=True, check=False)
            ok = run.returncode == 0 and run.stdout == want + "\n"
            print(f"{'ok  ' if ok else 'FAIL'}  the release before the newest, {row}")
            if not ok:
                print(f"      got {run.stdout!r} {run.stderr!r}, expected {want!r}")
            failed += not ok
    print(f"{len(ROWS) + 2 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
