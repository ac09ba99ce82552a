#!/usr/bin/env python3
"""The tests of CI's CTest project (.ci/CMakeLists.txt) that ctest selected, from what
`ctest --show-only=json-v1` prints on standard input: the jobs, a line each, in the
table's order; with --json, as a JSON array, those that need no other job, each of which,
given to `bash .ci/run`, brings the jobs after it (the hosted workflow's matrix); with
--roots, the roots that they start from, RELEASE/ROOT a line each.

Usage: ctest --show-only=json-v1 ... | .ci/ctest-tests.py [--json | --roots]
"""
import json, sys

tests = json.load(sys.stdin)["tests"]


def needs(test):
    """The fixtures that TEST requires."""
    for prop in test.get("properties", []):
        if prop["name"] == "FIXTURES_REQUIRED":
            return prop["value"]
    return []


jobs = [t for t in tests if not t["name"].startswith(("root:", "unwritten:"))]
want = sys.argv[1] if len(sys.argv) > 1 else ""
if want == "--json":
    print(json.dumps([t["name"] for t in jobs if all(f.startswith("root:") for f in needs(t))],
                     separators=(",", ":")))
elif want == "--roots":
    print("\n".join(t["name"][len("root:"):] for t in tests if t["name"].startswith("root:")))
else:
    print("\n".join(t["name"] for t in jobs))
