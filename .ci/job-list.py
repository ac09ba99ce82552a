#!/usr/bin/env python3
"""The list of jobs that `bash .ci/run --list` printed into LIST, against what stands
outside it, read here on its own: the table of jobs (.ci/jobs) with the architectures
that each release carries, the lines of cmake/architectures, and README.md's sections
with commands (```sh);
and every job script of .ci/ is run by a job of the table. A job that ci_jobs
(.ci/lib/table.sh) drops, and so the run and the hosted matrix too, is reported as not
listed, and so is a job whose releases name one that has no line. Run from the top of
the checkout.

Usage: .ci/job-list.py LIST
"""
import os, re, sys

def rows(path):
    with open(path, encoding="utf-8") as f:
        return [line.split() for line in f if line.strip() and not line.startswith("#")]

arch_rows = rows("cmake/architectures")
heading, arch_rows = arch_rows[0], arch_rows[1:]
table = rows(".ci/jobs")
releases = [row[1] for row in table if row[0] == "release"]
known = [row[heading.index("debian")] for row in arch_rows]
carried = {row[1]: row[2:] for row in table if row[0] == "release"}
jobs = [row[1:] for row in table if row[0] == "job"]
problems = [f".ci/jobs: release {release} names {arch}, which cmake/architectures has no line for"
            for release, archs in carried.items() for arch in archs if arch not in known]
# A job that names a release with no line would be dropped without a word.
problems += [f".ci/jobs: job {row[0]} runs on {on}, which has no release line"
             for row in jobs for on in row[1].split(",") if row[1] != "all" and on not in releases]
sections, under = [], None
with open("README.md", encoding="utf-8") as f:
    for line in f:
        if re.match(r"#+ ", line):
            under = line.split(" ", 1)[1].strip()
        elif line.rstrip("\n") == "```sh" and under and under not in sections:
            sections.append(under)
want = []
for release in releases:
    for name, on, root, minutes, script, *needs in jobs:
        if on != "all" and release not in on.split(","):
            continue
        if name == "ARCH":
            want += [f"{release}/{arch}" for arch in known if arch in carried[release]]
        elif name.endswith("SECTION"):
            want += [f"{release}/{name[:-7]}" + re.sub(r"[^a-z0-9]+", "-", s.lower()) for s in sections]
        else:
            want.append(f"{release}/{name}")
scripts = {row[4] for row in jobs}
problems += [f"the table names .ci/{s}, which does not exist" for s in sorted(scripts)
             if not os.path.isfile(f".ci/{s}")]
problems += [f".ci/{s} is a job's script that no job of the table runs" for s in sorted(os.listdir(".ci"))
             if s.endswith(".sh") and s not in scripts]
with open(sys.argv[1], encoding="utf-8") as f:
    listed = f.read().split()
problems += [f"{job} is not listed" for job in want if job not in listed]
problems += [f"{job} is listed, but the table has no such job" for job in listed if job not in want]
problems += [f"{job} is listed twice" for job in sorted({j for j in listed if listed.count(j) > 1})]
for problem in problems:
    print(f"github-actions: bash .ci/run --list: {problem}", file=sys.stderr)
if problems:
    sys.exit(1)
print(f"github-actions: bash .ci/run --list holds every job that .ci/jobs, cmake/architectures and "
      f"README.md give, on {' and '.join(releases)}, and no other: {len(listed)} jobs")
