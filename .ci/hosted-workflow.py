#!/usr/bin/env python3
"""The hosted workflow WORKFLOW, checked without GitHub: every job with a time limit, no
matrix that fails fast, a newer run cancelling an older; the Debian jobs' matrix is the list
that its job makes, run here as the runner would run it, against the list in TMP/list;
their logs uploaded whatever happened, named after the job, the engine's time limit
within GitHub's, and their roots kept in the cache by the key that the engine gives
them (its step run here for three groups); and the native jobs run README.md's build and
test blocks (TMP/readme.SECTION) word for word, on macOS, Windows with MSVC and with
clang-cl, and Linux on arm64. TMP/hosted names the jobs of README.md's other sections
(.ci/hosted-readme.py).

Usage: .ci/hosted-workflow.py WORKFLOW TMP
"""
import json, os, re, subprocess, sys
import yaml

path, tmp = sys.argv[1:3]
# An output of a step, as a job or a step names it: ${{ steps.ID.outputs.NAME }}.
STEP_OUTPUT = re.compile(r"\$\{\{\s*steps\.([\w-]+)\.outputs\.([\w-]+)\s*\}\}")


def outputs(step, env=None):
    """The outputs that STEP sets, its run run here as the runner would run it, with ENV."""
    out = os.path.join(tmp, "github_output")
    open(out, "w").close()
    # As the runner runs it: bash -e -o pipefail.
    done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", step["run"]],
                          env=dict(os.environ, GITHUB_OUTPUT=out, **(env or {})))
    if done.returncode:
        sys.exit(f"github-actions: the step {step.get('id') or step['run']!r} fails (status {done.returncode})")
    with open(out, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    # As the runner reads it: NAME=VALUE, a line each, and nothing else.
    bad = [line for line in lines if not re.fullmatch(r"[\w-]+=.*", line)]
    if bad:
        sys.exit(f"github-actions: the step {step.get('id') or step['run']!r} writes to GITHUB_OUTPUT what the runner "
                 f"refuses: {bad[0]!r}")
    return dict(line.split("=", 1) for line in lines)


def entry_runs(entry, job):
    """Whether the matrix ENTRY runs JOB: its name is ENTRY, or begins with it and a "/"."""
    return job == entry or job.startswith(entry + "/")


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
m = STEP_OUTPUT.fullmatch(str(jobs[maker].get("outputs", {}).get(output, "")))
steps = [s for s in jobs[maker].get("steps", []) if m and s.get("id") == m[1]]
if not steps:
    sys.exit(f"github-actions: job {maker} has no step that sets its output {output}")
matrix = json.loads(outputs(steps[0]).get(m[2], "null"))
with open(os.path.join(tmp, "list"), encoding="utf-8") as f:
    want = f.read().split()
# Each entry runs the jobs whose names are it or begin with it and a "/": every job of the
# list, once.
got = matrix if isinstance(matrix, list) else []
covered = [job for entry in got for job in want if entry_runs(entry, job)]
lacks = [job for job in want if job not in covered]
twice = sorted({job for job in covered if covered.count(job) > 1})
extra = [entry for entry in got if not any(entry_runs(entry, job) for job in want)]
if lacks or twice or extra:
    problems.append(f"the matrix of job {name} does not run each job of bash .ci/run --list once: it lacks "
                    f"{lacks}, runs {twice} twice, and has besides {extra}")
# Each job's logs are kept as an artifact, whatever happened.
uploads = [step for step in jobs[name].get("steps", [])
           if str(step.get("uses", "")).startswith("actions/upload-artifact@")]
if not any(str(step.get("if", "")).strip() == "always()" for step in uploads):
    problems.append(f"job {name} does not upload its logs if: always()")
# ... by the name of the job, with "-" for "/" (trixie-armhf), which an artifact's name
# may not hold: the step that makes the name, if any, run here as the runner would.
for upload in uploads:
    named = str((upload.get("with") or {}).get("name", ""))
    made = STEP_OUTPUT.fullmatch(named)
    maker_step = next((s for s in jobs[name].get("steps", []) if made and s.get("id") == made[1]), None)
    if made and str((maker_step or {}).get("if", "")).strip() != "always()":
        problems.append(f"job {name}: the step {made[1]} that names its artifact does not run if: always()")
        continue
    for entry in got:
        def expand(text):
            return re.sub(r"\$\{\{\s*matrix\." + key + r"\s*\}\}", entry, str(text))
        if made:
            env = {k: expand(v) for k, v in (maker_step.get("env") or {}).items()}
            value = outputs(dict(maker_step, run=expand(maker_step["run"])), env).get(made[2])
        else:
            value = expand(named)
        if value != entry.replace("/", "-"):
            problems.append(f"job {name} names the artifact of {entry} {value!r}, not {entry.replace('/', '-')!r}")
            break
# On GitHub as here, the engine stops a hung root or job itself, says so, and keeps its
# logs: CI_JOB_MINUTES, and the minute after it at which a task is killed, for each of
# the tasks that a group must run one after another (a root, then each job after the
# one before it), ends within the job's timeout-minutes, at which GitHub cancels the
# job without either, with MARGIN minutes to spare for the steps around the engine:
# the roots' key, the cache's restore and save, and the upload of the logs.
MARGIN = 10
run_env = [dict(jobs[name].get("env") or {}, **(step.get("env") or {})) for step in jobs[name].get("steps", [])
           if re.search(r'bash \.ci/run "', str(step.get("run", "")))]
limit = str(run_env[0].get("CI_JOB_MINUTES", "")) if run_env else ""
chain = 1 + max((job.count("/") - entry.count("/") + 1 for entry in got for job in want if entry_runs(entry, job)),
                default=1)
if not limit.isdigit():
    problems.append(f"job {name} sets no CI_JOB_MINUTES for bash .ci/run: GitHub, not the engine, "
                    "would stop a hung job, and its logs would be lost")
elif (int(limit) + 1) * chain + MARGIN > int(jobs[name].get("timeout-minutes", 0)):
    problems.append(f"job {name}: {chain} tasks one after another, of CI_JOB_MINUTES={limit} and a minute each, and "
                    f"{MARGIN} minutes for the steps around them, do not end within its timeout-minutes "
                    f"({jobs[name].get('timeout-minutes')})")

# The roots come from the cache and go to it as files (CI_ROOTS_ARCHIVE), by the key
# that the engine gives the group's roots: a step sets it from bash .ci/run --roots-key,
# run here as the runner would for three groups; the cache restores the folder by it
# before the run, and saves it after, whatever happened, where it had none.
steps = jobs[name].get("steps", [])
at = {id(step): i for i, step in enumerate(steps)}
run_step = next((s for s in steps if re.search(r'bash \.ci/run "', str(s.get("run", "")))), None)
key_step = next((s for s in steps if "bash .ci/run --roots-key" in str(s.get("run", ""))), None)
restore = [s for s in steps if str(s.get("uses", "")).startswith("actions/cache/restore@")]
save = [s for s in steps if str(s.get("uses", "")).startswith("actions/cache/save@")]
archive = str(dict(jobs[name].get("env") or {}, **((run_step or {}).get("env") or {})).get("CI_ROOTS_ARCHIVE", ""))
if not (run_step and key_step and key_step.get("id") and len(restore) == 1 and len(save) == 1 and archive):
    problems.append(f"job {name} does not keep its roots: a step with an id that runs bash .ci/run --roots-key, "
                    "one actions/cache/restore and one actions/cache/save, and CI_ROOTS_ARCHIVE for bash .ci/run")
else:
    cache_key = f"${{{{ steps.{key_step['id']}.outputs.key }}}}"
    for what, cache in (("restores", restore[0]), ("saves", save[0])):
        given = cache.get("with") or {}
        if str(given.get("key", "")).strip() != cache_key or str(given.get("path", "")).strip() != archive:
            problems.append(f"job {name} {what} its roots by key {given.get('key')!r} at {given.get('path')!r}, "
                            f"not by {cache_key!r} at CI_ROOTS_ARCHIVE ({archive!r})")
    if not at[id(key_step)] < at[id(restore[0])] < at[id(run_step)] < at[id(save[0])]:
        problems.append(f"job {name} does not make the roots' key, restore them, run, and save them, in that order")
    cond = str(save[0].get("if", ""))
    hit = f"steps.{restore[0].get('id')}.outputs.cache-hit != 'true'"
    if not (restore[0].get("id") and "always()" in cond and hit in cond):
        problems.append(f"job {name} saves its roots where not if: always() && {hit}")
    # Three groups' keys, as the runner makes them: one line each, a key for the cache,
    # not the same for roots not the same (the tools and base roots; base alone; the
    # base root of another release), in their digests too.
    # (Taken from the matrix: the newest release's amd64 and github-actions, and the
    # oldest's first README section.)
    newest, oldest = got[-1].split("/")[0], got[0].split("/")[0]
    made = {}
    for entry in (f"{newest}/amd64", next((e for e in got if e.endswith("/github-actions")), "github-actions"),
                  next((e for e in got if e.startswith(f"{oldest}/readme/")), f"{oldest}/readme")):
        value = outputs(dict(key_step, run=re.sub(r"\$\{\{\s*matrix\." + key + r"\s*\}\}", entry,
                                                  key_step["run"]))).get("key", "")
        if not re.fullmatch(r"roots-[\w.-]+-[0-9a-f]{16}", value) or len(value) > 512:
            problems.append(f"job {name}: the roots' key for {entry} is {value!r}, not a key for the cache")
        made[entry] = value
    if len({value[-16:] for value in made.values()}) < len(made):
        problems.append(f"job {name}: groups that start from other roots have keys of the same digest: {made}")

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
# On macOS, Windows with MSVC and with clang-cl, and Linux on arm64; and on every row of
# the matrix.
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
      "every job has a time limit, the engine's within the Debian jobs', no matrix fails fast, a newer run "
      "cancels an older, each artifact carries its job's name, and the roots are kept in the cache by their key")
