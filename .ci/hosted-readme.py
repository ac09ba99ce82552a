#!/usr/bin/env python3
"""README.md's sections for other systems, against the hosted workflow's jobs that run
them, offline: each section with blocks for another system (```shell, ```powershell),
and "Debian and Ubuntu", has a job that runs all its blocks, in order, word for word
(a step's run equal to the block), on the system that HOSTED names for it; a section
that HOSTED does not know fails, and so does a block fenced as no job runs it. Writes
the names of those jobs to DIR/hosted, for the check of the native jobs.

Usage: hosted-readme.py WORKFLOW DIR   (from the top of the checkout; .ci/github-actions.sh runs it)
"""
import fnmatch, json, re, subprocess, sys
import yaml

path, tmp = sys.argv[1:3]
with open(path, encoding="utf-8") as f:
    flow = yaml.safe_load(f)
jobs = flow["jobs"]

# Where the blocks of each section must run: every row of its job's matrix on one of
# these runners (runs-on) and in one of these containers (none: on the runner itself),
# and each of them taken by some row; on Windows, the shell of each block's step, the
# action before the first that gives it the Developer PowerShell's environment, and the
# variable that must be set nowhere, so that CMake takes Visual Studio's generator.
HOSTED = {
    "Debian and Ubuntu": {"runs-on": ["ubuntu-24.04", "ubuntu-24.04-arm"]},
    "Fedora and RHEL": {"runs-on": ["ubuntu-*"], "container": ["fedora:*", "almalinux:9*"]},
    "openSUSE": {"runs-on": ["ubuntu-*"], "container": ["opensuse/tumbleweed*"]},
    "Windows with Visual Studio 2022": {"runs-on": ["windows-2022"], "shell": "powershell",
                                        "after": "ilammy/msvc-dev-cmd@", "unset": "CMAKE_GENERATOR"},
    "macOS, and other systems from the build": {"runs-on": ["macos-14"]},
}
# ```sh is typed on Debian (the job readme runs it), ```shell and ```powershell on
# other systems, and a bare ``` is output.
FENCES = ("sh", "shell", "powershell", "")

# Each section's fences, in its order, read as blocks (.ci/lib/facts.sh) reads them.
problems, fences, heading, inside = [], {}, None, False
with open("README.md", encoding="utf-8") as f:
    for line in f:
        line = line.rstrip("\n")
        if inside:
            inside = not line.startswith("```")
        elif re.match(r"#+ ", line):
            heading = re.sub(r"^#+ ", "", line)
        elif line.startswith("```"):
            inside, fence = True, line[3:]
            if fence not in FENCES:
                problems.append(f'README.md: a block fenced ```{fence} in "{heading}", which no job runs: '
                                "```sh is typed on Debian, ```shell and ```powershell elsewhere, ``` is output")
            elif fence:
                fences.setdefault(heading, []).append(fence)
sections = [s for s, fs in fences.items() if s in HOSTED or set(fs) != {"sh"}]
problems += [f'README.md: no section "{s}" with blocks, where this check expects one' for s in HOSTED if s not in fences]

def block(section, fence, n):
    run = subprocess.run(["bash", "-c", 'source .ci/lib/facts.sh && blocks --fence "$1" --block "$2" README.md "$3"',
                          "blocks", fence, str(n), section], stdout=subprocess.PIPE, text=True)
    if run.returncode:
        sys.exit(f'github-actions: blocks cannot read ```{fence} block {n} of "{section}" of README.md')
    return run.stdout.strip()

# The rows of a job's matrix, as GitHub makes them: the product of its lists, less
# exclude; each entry of include added to the rows whose values it keeps, or else a row
# of its own.
def rows(job):
    matrix = (job.get("strategy") or {}).get("matrix") or {}
    keys = {k: v for k, v in matrix.items() if k not in ("include", "exclude")}
    made = [{}] if keys or not matrix.get("include") else []
    for key, values in keys.items():
        made = [dict(row, **{key: value}) for row in made for value in values]
    made = [row for row in made if not any(all(row.get(k) == v for k, v in e.items())
                                           for e in matrix.get("exclude", []))]
    added = []
    for entry in matrix.get("include", []):
        fits = [row for row in made if all(row[k] == v for k, v in entry.items() if k in keys)]
        for row in fits:
            row.update(entry)
        added += [] if fits else [dict(entry)]
    return made + added

def resolve(value, row):
    return re.sub(r"\$\{\{\s*matrix\.([\w-]+)\s*\}\}", lambda m: str(row.get(m[1], m[0])), str(value))

def runs(step):
    return (step.get("run") or "").strip()

hosted, said = set(), []
for section in sections:
    want = HOSTED.get(section)
    if want is None:
        problems.append(f'README.md: no hosted job is known for "{section}", whose blocks are fenced '
                        f"{', '.join(sorted(set(fences[section])))}: the map HOSTED of .ci/hosted-readme.py "
                        "must say where they run")
        continue
    counts, texts = {}, []
    for fence in fences[section]:
        counts[fence] = counts.get(fence, 0) + 1
        texts.append(block(section, fence, counts[fence]))
    members = [n for n, j in jobs.items() if any(runs(s) in texts for s in j.get("steps", []))]
    if not members:
        problems.append(f'no job runs a block of "{section}" as README.md gives it, such as {texts[0]!r}')
    hosted.update(members)
    for name in members:
        job, where = jobs[name], []
        steps = job.get("steps", [])
        at = 0
        for n, text in enumerate(texts, 1):
            i = next((i for i in range(at, len(steps)) if runs(steps[i]) == text), None)
            if i is None:
                problems.append(f'job {name} does not run block {n} of the {len(texts)} of "{section}"'
                                f"{f', after block {n - 1},' if n > 1 else ''} as README.md gives it: {text!r}")
                break
            where.append(i)
            at = i + 1
        problems += [f'job {name} runs block {n} of "{section}" only if {steps[i]["if"]}'
                     for n, i in enumerate(where, 1) if "if" in steps[i]]
        # Where each row of the matrix runs: its runner, and its container or None.
        image = job.get("container")
        image = image.get("image") if isinstance(image, dict) else image
        places = [(resolve(job.get("runs-on"), row), None if image is None else resolve(image, row))
                  for row in rows(job)]
        for kind, index, patterns in (("on the runner", 0, want["runs-on"]),
                                      ("in the container", 1, want.get("container"))):
            got = [place[index] for place in places]
            if not patterns:
                problems += [f'job {name} runs "{section}" in the container {g}, not on the runner itself'
                             for g in got if g is not None]
                continue
            problems += [f'job {name} runs "{section}" {kind} {g}, which is none of {", ".join(patterns)}'
                         for g in got if not any(fnmatch.fnmatchcase(str(g), p) for p in patterns)]
            problems += [f'job {name} never runs "{section}" {kind} {p}'
                         for p in patterns if not any(fnmatch.fnmatchcase(str(g), p) for g in got)]
        if "shell" in want:
            problems += [f'job {name} runs block {n} of "{section}" in the shell {steps[i].get("shell")}, '
                         f'not {want["shell"]}' for n, i in enumerate(where, 1) if steps[i].get("shell") != want["shell"]]
        if "after" in want and not any(str(s.get("uses", "")).startswith(want["after"]) and "if" not in s
                                       for s in steps[:where[0] if where else 0]):
            problems.append(f'job {name} runs "{section}" without {want["after"]} before it')
        if "unset" in want and want["unset"] in json.dumps([flow.get("env"), job]):
            problems.append(f'job {name}, or the workflow, sets {want["unset"]}, which "{section}" leaves unset')
        said.append(f'"{section}", {len(texts)} blocks: job {name}, on {", ".join(sorted({p[1] or p[0] for p in places}))}')

with open(f"{tmp}/hosted", "w", encoding="utf-8") as f:
    f.write("".join(f"{name}\n" for name in sorted(hosted)))
for problem in dict.fromkeys(problems):
    print(f"github-actions: {'' if problem.startswith('README.md:') else path + ': '}{problem}", file=sys.stderr)
if problems:
    sys.exit(1)
print("github-actions: README.md's sections for other systems run word for word on theirs: " + "; ".join(said))
