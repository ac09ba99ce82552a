#!/usr/bin/env python3
"""A distribution's build LOG: every compile line carries the distribution's FLAGS
(one argument, the flags joined by spaces), and none of ours that would override them:
no -Werror of ours, which a newer compiler's new warning would turn into a failed build,
and no optimisation level but theirs.

Usage: .ci/distribution-flags.py LOG FLAGS
"""
import re, shlex, sys
log, want = open(sys.argv[1], errors="replace").read(), sys.argv[2].split()
lines = [l for l in log.splitlines() if re.search(r" -c \S+\.cpp$", l)]
if not lines:
    sys.exit(f"{sys.argv[1]}: no compile line")
for line in lines:
    words = shlex.split(line.split("&& ")[-1])
    bad = [w for w in words if w.startswith("-Werror") and w not in want]
    bad += [f"{len(levels)} optimisation levels {levels}"
            for levels in [[w for w in words if w.startswith("-O")]] if len(levels) != 1]
    bad += [f"no {w}" for w in want if w not in words]
    if bad:
        sys.exit(f"{', '.join(bad)} on: {line}")
print(f"{len(lines)} compile lines carry the distribution's flags, no -Werror, one -O")
