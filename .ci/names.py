#!/usr/bin/env python3
"""Every file of .ci/ and every function of its scripts that CI's own files and the
documents name is there: a maintainer who follows a message, a header or HACKING.md
finds what it names.

- `.ci/NAME` names a file or folder under .ci/ (a NAME in capitals, such as SCRIPT,
  stands for one);
- `NAME, .ci/FILE`, `NAME (.ci/FILE` and `NAME in .ci/FILE`, backquoted or not, name
  a function of FILE, a script with functions, where NAME has a "_" or is a function
  of any script of .ci/ or .ci/lib/ (other words there are prose).

Usage: .ci/names.py FILE...   (from the top of the checkout)
"""
import os
import re
import sys

FILE = re.compile(r"\.ci/([A-Za-z0-9_./-]*[A-Za-z0-9_])")
CALL = re.compile(r"\b([A-Za-z_][A-Za-z0-9_]*)`?(?:, | \(| in )`?\.ci/([A-Za-z0-9_./-]*[A-Za-z0-9_])")
SHELL = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)\(\)", re.M)
PYTHON = re.compile(r"^def ([A-Za-z_][A-Za-z0-9_]*)\(", re.M)


def functions(name):
    try:
        with open(os.path.join(".ci", name), encoding="utf-8") as f:
            text = f.read()
    except (IsADirectoryError, FileNotFoundError, UnicodeDecodeError):
        return set()
    return set(SHELL.findall(text)) | set(PYTHON.findall(text))


# The scripts of .ci/ and the shared bash in .ci/lib/, by their paths under .ci/.
names = os.listdir(".ci") + [f"lib/{name}" for name in os.listdir(".ci/lib")]
defined = {name: functions(name) for name in names}
anywhere = set().union(*defined.values())
problems = []
for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            for name in FILE.findall(line):
                if not name.isupper() and not os.path.exists(os.path.join(".ci", name)):
                    problems.append(f"{path}:{number}: names .ci/{name}, which does not exist")
            for function, name in CALL.findall(line):
                if defined.get(name) and ("_" in function or function in anywhere) \
                        and function not in defined[name]:
                    problems.append(f"{path}:{number}: names {function} of .ci/{name}, which has no such function")
for problem in problems:
    print(f"names: {problem}", file=sys.stderr)
if problems:
    sys.exit(1)
print(f"names: every file of .ci/ and every function that {len(sys.argv) - 1} files name is there")
