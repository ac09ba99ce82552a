#!/usr/bin/env bash
# The hosted workflow, .github/workflows/ci.yml, checked offline, since nothing here can
# run it: GitHub's workflow syntax, by action-validator at the version that
# .ci/package-lock.json pins, which fails on a mistyped key or on a job in `needs` that
# does not exist; every job with a time limit, every matrix without fail-fast, a newer
# run cancelling an older; and the matrix of the Debian jobs is exactly what
# `bash .ci/run --list` prints: the command of the job that makes the list is run as the
# runner would run it, and what it gives the matrix is compared with the list; that
# list holds every job that the scripts, the table and README.md give, and no other;
# the native jobs run README.md's build and test blocks, word for word; and each section
# of README.md with blocks for another system (```shell, ```powershell), and "Debian and
# Ubuntu", has a job that runs all its blocks, in order, word for word, on that system,
# as the map in readme_jobs says it: a section that the map does not know fails, and so
# does a block fenced as no job runs it.
# Each step's log is in CI_LOGS.
# Usage: .ci/github-actions.sh [[RELEASE/]github-actions [WORKFLOW]]   default: .github/workflows/ci.yml
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
job_start github-actions
workflow=${2:-.github/workflows/ci.yml}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# What `npm ci` installs from the lockfile, without npm and the hundreds of Debian
# packages that it brings: each package's tarball from the registry (npm's own where
# npm_config_registry names none), checked against the integrity that the lockfile pins,
# unpacked where npm puts it, with its commands in node_modules/.bin.
validator() {
  python3 - .ci/package-lock.json "$tmp" <<'EOF'
import base64, hashlib, io, json, os, sys, tarfile, urllib.request

lock, root = sys.argv[1:]
registry = os.environ.get("npm_config_registry", "https://registry.npmjs.org").rstrip("/")
for path, package in json.load(open(lock, encoding="utf-8"))["packages"].items():
    if not path:
        continue
    name = path.rsplit("node_modules/", 1)[1]
    url = package.get("resolved") or \
        f"{registry}/{name}/-/{name.rsplit('/', 1)[-1]}-{package['version']}.tgz"
    with urllib.request.urlopen(url, timeout=60) as response:
        data = response.read()
    kind, digest = package["integrity"].split("-", 1)
    if base64.b64encode(hashlib.new(kind, data).digest()).decode() != digest:
        sys.exit(f"github-actions: {url} is not the {name} that {lock} pins")
    # A package's files are under one top folder (package/) of its tarball.
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        members = [m for m in tar.getmembers() if "/" in m.name]
        for member in members:
            member.name = member.name.split("/", 1)[1]
        tar.extractall(os.path.join(root, path), members=members, filter="data")
    for command, file in package.get("bin", {}).items():
        os.makedirs(os.path.join(root, "node_modules/.bin"), exist_ok=True)
        os.symlink(os.path.join("..", name, file), os.path.join(root, "node_modules/.bin", command))
    print(f"{name} {package['version']}: {url}, as the lockfile pins")
EOF
  node "$tmp/node_modules/.bin/action-validator" "$workflow" ||
    { echo "github-actions: action-validator finds $workflow invalid" >&2; exit 1; }
  echo "action-validator: $workflow is valid"
}

# bash .ci/run --list against what stands outside it.
job_list() {
  bash .ci/run --list >"$tmp/list"
  # The list against what stands outside it, read here on its own: the table of jobs
  # (.ci/jobs), the lines of cmake/architectures with their releases, and README.md's
  # sections with commands; and every job script of .ci/ is run by a job of the table. A
  # job dropped by ci_jobs (.ci/lib.sh), which the run and the matrix would drop too, is
  # missed.
  python3 - "$tmp/list" <<'EOF'
import os, re, sys

def rows(path):
    with open(path, encoding="utf-8") as f:
        return [line.split() for line in f if line.strip() and not line.startswith("#")]

arch_rows = rows("cmake/architectures")
heading, arch_rows = arch_rows[0], arch_rows[1:]
carried = [(row[heading.index("debian")], row[heading.index("releases")].split(",")) for row in arch_rows]
table = rows(".ci/jobs")
releases = [row[1] for row in table if row[0] == "release"]
jobs = [row[1:] for row in table if row[0] == "job"]
sections, under = [], None
with open("README.md", encoding="utf-8") as f:
    for line in f:
        if re.match(r"#+ ", line):
            under = line.split(" ", 1)[1].strip()
        elif line.rstrip("\n") == "```sh" and under and under not in sections:
            sections.append(under)
problems = []
want = []
for release in releases:
    for name, on, root, minutes, script, *needs in jobs:
        if on != "all" and release not in on.split(","):
            continue
        if name == "ARCH":
            want += [f"{release}/{arch}" for arch, rs in carried if release in rs]
        elif name.endswith("SECTION"):
            want += [f"{release}/{name[:-7]}" + re.sub(r"[^a-z0-9]+", "-", s.lower()) for s in sections]
        else:
            want.append(f"{release}/{name}")
scripts = {row[4] for row in jobs}
problems += [f"the table names .ci/{s}, which does not exist" for s in sorted(scripts)
             if not os.path.isfile(f".ci/{s}")]
problems += [f".ci/{s} is a job's script that no job of the table runs" for s in sorted(os.listdir(".ci"))
             if s.endswith(".sh") and s != "lib.sh" and s not in scripts]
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
EOF
}

# README.md's sections for other systems against the jobs that run them.
readme_jobs() {
  python3 .ci/hosted-readme.py "$workflow" "$tmp"
}

# The hosted workflow's jobs: the matrix, the logs, the native jobs.
workflow_jobs() {
  # The README's blocks that the native jobs must run, as the job readme runs them.
  for section in "Build and run" "Test"; do blocks README.md "$section" >"$tmp/readme.$section"; done
  python3 - "$workflow" "$tmp" <<'EOF'
import json, os, re, subprocess, sys
import yaml

path, tmp = sys.argv[1:3]
with open(path, encoding="utf-8") as f:
    flow = yaml.safe_load(f)
jobs = flow["jobs"]
problems = []
if not (flow.get("concurrency") or {}).get("cancel-in-progress"):
    problems.append("a newer run does not cancel an older one (concurrency: cancel-in-progress)")
for name, job in jobs.items():
    if "timeout-minutes" not in job:
        problems.append(f"job {name} has no timeout-minutes")
    strategy = job.get("strategy") or {}
    if "matrix" in strategy and strategy.get("fail-fast", True):
        problems.append(f"job {name}: one failure would cancel the rest of its matrix (fail-fast)")

# The job whose matrix is the list that another job makes, and what it runs.
listed = None
for name, job in jobs.items():
    for key, value in ((job.get("strategy") or {}).get("matrix") or {}).items():
        m = re.fullmatch(r"\$\{\{\s*fromJSON\(needs\.([\w-]+)\.outputs\.([\w-]+)\)\s*\}\}", str(value))
        if m:
            listed = name, key, m[1], m[2]
if not listed:
    sys.exit(f"github-actions: no job of {path} takes its matrix from the list of another's")
name, key, maker, output = listed
needs = jobs[name].get("needs", [])
if maker not in ([needs] if isinstance(needs, str) else needs):
    problems.append(f"job {name} takes its matrix from {maker}, which it does not need")
runs = [step.get("run", "") for step in jobs[name].get("steps", [])]
if not any(re.search(r'bash \.ci/run "\$\{\{ matrix\.' + key + r' \}\}"', run) for run in runs):
    problems.append(f'job {name} does not run bash .ci/run "${{{{ matrix.{key} }}}}"')

# The list, as the runner would make it: the step that sets the output, run here.
m = re.fullmatch(r"\$\{\{\s*steps\.([\w-]+)\.outputs\.([\w-]+)\s*\}\}",
                 str(jobs[maker].get("outputs", {}).get(output, "")))
steps = [s for s in jobs[maker].get("steps", []) if m and s.get("id") == m[1]]
if not steps:
    sys.exit(f"github-actions: job {maker} has no step that sets its output {output}")
out = os.path.join(tmp, "github_output")
open(out, "w").close()
subprocess.run(["bash", "-e", "-c", steps[0]["run"]], check=True, env=dict(os.environ, GITHUB_OUTPUT=out))
with open(out, encoding="utf-8") as f:
    values = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
matrix = json.loads(values.get(m[2], "null"))
with open(os.path.join(tmp, "list"), encoding="utf-8") as f:
    want = f.read().split()
# Each entry runs the jobs whose names are it or begin with it and a "/": every job of the
# list, once.
got = matrix if isinstance(matrix, list) else []
covered = [job for entry in got for job in want if job == entry or job.startswith(entry + "/")]
lacks = [job for job in want if job not in covered]
twice = sorted({job for job in covered if covered.count(job) > 1})
extra = [entry for entry in got if not any(job == entry or job.startswith(entry + "/") for job in want)]
if lacks or twice or extra:
    problems.append(f"the matrix of job {name} does not run each job of bash .ci/run --list once: it lacks "
                    f"{lacks}, runs {twice} twice, and has besides {extra}")
# Each job's logs are kept as an artifact, whatever happened.
uploads = [step for step in jobs[name].get("steps", [])
           if str(step.get("uses", "")).startswith("actions/upload-artifact@")]
if not any(str(step.get("if", "")).strip() == "always()" for step in uploads):
    problems.append(f"job {name} does not upload its logs if: always()")

# The native jobs run the README's build and test commands, word for word, in its
# order: each block's first line, which installs with apt, where the runner has apt
# (Linux), and the rest on every runner, unconditionally.
no_errors = [f"job {n}" for n, j in jobs.items() if j.get("continue-on-error")]
no_errors += [f"a step of job {n}" for n, j in jobs.items()
              for step in j.get("steps", []) if step.get("continue-on-error")]
problems += [f"{what} may fail without failing the run (continue-on-error)" for what in no_errors]
# (The jobs of README.md's sections for other systems are readme_jobs'.)
with open(os.path.join(tmp, "hosted"), encoding="utf-8") as f:
    hosted = f.read().split()
native = [n for n in jobs if n not in (name, maker) and n not in hosted]
if not native:
    problems.append("no job runs the README's commands natively")
linux = "runner.os == 'Linux'"
# On each platform that README.md names for them: macOS, Windows with MSVC and with
# clang-cl, Linux on arm64; and on every row of the matrix.
rows = [row for job in native
        for row in ((jobs[job].get("strategy") or {}).get("matrix") or {}).get("include", [])]
for what, holds in (("macOS", lambda r: str(r.get("os", "")).startswith("macos")),
                    ("Windows with MSVC", lambda r: str(r.get("os", "")).startswith("windows")
                     and r.get("compiler") == "cl"),
                    ("Windows with clang-cl", lambda r: str(r.get("os", "")).startswith("windows")
                     and r.get("compiler") == "clang-cl"),
                    ("Linux on arm64", lambda r: re.fullmatch(r"ubuntu-[\d.]+-arm", str(r.get("os", ""))))):
    if not any(holds(row) for row in rows):
        problems.append(f"no native job runs on {what}")
problems += [f"job {job} runs only where {jobs[job]['if']}" for job in native if "if" in jobs[job]]
for job in native:
    steps = [(str(step.get("if", "")).strip(), (step.get("run") or "").strip())
             for step in jobs[job].get("steps", [])]
    at = 0
    for section in ("Build and run", "Test"):
        with open(os.path.join(tmp, f"readme.{section}"), encoding="utf-8") as f:
            lines = f.read().strip().splitlines()
        for cond, run in ((linux, lines[0]), ("", "\n".join(lines[1:]))):
            found = next((i for i in range(at, len(steps)) if steps[i] == (cond, run)), None)
            if found is None:
                problems.append(f"job {job} does not run, after what came before it in "
                                f"README.md, {'on Linux' if cond else 'on every runner'}, "
                                f"the block of \"{section}\" as README.md gives it: {run!r}")
            else:
                at = found + 1

for problem in problems:
    print(f"github-actions: {path}: {problem}", file=sys.stderr)
if problems:
    sys.exit(1)
print(f"github-actions: job {name} runs each of the {len(want)} jobs of bash .ci/run --list; "
      f"{', '.join(native)} run README.md's build and test blocks as it gives them; "
      "every job has a time limit, no matrix fails fast, a newer run cancels an older")
EOF
}

step "action-validator" validator
promised "action-validator" "is valid"
step "the job list" job_list
promised "the job list" "holds every job"
step "README.md on other systems" readme_jobs
promised "README.md on other systems" "run word for word on theirs"
step "the hosted workflow" workflow_jobs
promised "the hosted workflow" "runs each of the"
echo "github-actions: passed: $workflow is valid, and runs every job of the list, README.md's build and test blocks natively, and its sections for other systems on theirs"
