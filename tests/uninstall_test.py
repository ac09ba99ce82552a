#!/usr/bin/env python3
"""The removal that `cmake --install` leaves with months, PREFIX/share/months/uninstall.sh,
against a table of prefixes as a user may have them: after it, the prefix holds what it
held before the install, folders included, and whatever came into it since; but
months' own two folders, of its documents and of the removal, which go wherever they
are left empty.

Usage: uninstall_test.py CMAKE BUILD CONFIG BIN MAN1 DOC DATA
  BIN MAN1 DOC DATA  the folders that the install puts months' files in, as the build
                     has them: its program, its manual page, its documents, and the
                     removal itself
"""
import dataclasses
import os
import shutil
import subprocess
import sys
import tempfile



@dataclasses.dataclass
class Case:
    name: str
    # Folders, under the prefix, that are there before the install: {bin}, {man1}, {doc}
    # and {data} stand for the install's folders, {man} for the one above {man1}.
    before: tuple = ()
    root: bool = True  # whether the prefix itself is there
    installs: int = 1
    added: str = ""  # a file that the user puts under the prefix after the install
    moved: bool = False  # the whole tree moved elsewhere before the removal, as an archive
    # The prefix given as sub/../prefix, from the folder that the install runs in, which
    # holds sub until the removal.
    relative: bool = False
    gone: tuple = ()  # folders of months' own, there before, that the removal takes


CASES = [
    Case("a prefix that holds nothing"),
    Case("a prefix that is not there yet", root=False),
    Case("a prefix with some of the folders already", before=("{bin}", "{man}")),
    Case("installed twice", installs=2, before=("{bin}",)),
    Case("a file of the user's in a folder that the install made", added="{man}/notes"),
    Case("the tree moved whole", root=False, moved=True),
    Case("a prefix given as a relative path, through ..", relative=True, before=("{bin}",)),
    Case("over an earlier install that left no removal", before=("{bin}", "{doc}"), gone=("{doc}",)),
]


def tree(top):
    """Every path under top, folders marked with a trailing /."""
    if not os.path.isdir(top):
        return None
    found = []
    for where, dirs, files in os.walk(top):
        rel = os.path.relpath(where, top)
        found += [os.path.normpath(os.path.join(rel, d)) + "/" for d in dirs]
        found += [os.path.normpath(os.path.join(rel, f)) for f in files]
    return sorted(found)


def run(case, cmake, build, config, names, work):
    prefix = os.path.join(work, "prefix")
    if case.root:
        os.mkdir(prefix)
        for folder in case.before:
            os.makedirs(os.path.join(prefix, folder.format(**names)))
    want = tree(prefix)
    if case.gone:
        want = [p for p in want if p not in {f.format(**names) + "/" for f in case.gone}]
    if case.relative:
        os.mkdir(os.path.join(work, "sub"))
    env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
    for _ in range(case.installs):
        subprocess.run([cmake, "--install", os.path.abspath(build), "--config", config,
                        "--prefix", os.path.join("sub", "..", "prefix") if case.relative else prefix],
                       cwd=work, env=env, stdout=subprocess.DEVNULL, check=True)
    if case.relative:
        os.rmdir(os.path.join(work, "sub"))
    if case.added:
        added = case.added.format(**names)
        with open(os.path.join(prefix, added), "w", encoding="utf-8"):
            pass
        # The file stays, and with it each folder that holds it.
        want = sorted(set(want) | {added} | {p + "/" for p in parents(added)})
    if case.moved:
        moved = os.path.join(work, "elsewhere")
        shutil.move(prefix, moved)
        prefix = moved
    removal = subprocess.run(["sh", os.path.join(prefix, names["data"], "uninstall.sh")],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if removal.returncode or removal.stdout or removal.stderr:
        return f"the removal exits {removal.returncode}, with {removal.stdout!r} and {removal.stderr!r}"
    got = tree(prefix)
    if got != want:
        return f"the prefix holds {got}, not {want}, as before the install"
    return None


def parents(path):
    head = os.path.dirname(path)
    while head:
        yield head
        head = os.path.dirname(head)


def main():
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    cmake, build, config, *folders = sys.argv[1:]
    names = dict(zip(("bin", "man1", "doc", "data"), folders), man=os.path.dirname(folders[1]))
    # The removal is a shell script: without a shell, as on a PATH that holds only what
    # the tests need, there is nothing to run it with. CI's strict runs have one.
    if not shutil.which("sh"):
        print("skip: no sh on the PATH to run the removal with")
        sys.exit(1 if os.environ.get("MONTHS_E2E_STRICT") else 77)
    # A build that puts a folder outside the prefix (an absolute directory, as some
    # packagers give) writes no removal: there is nothing to run the table on, and an
    # install would write outside any folder of the test's own.
    outside = [f for f in folders if os.path.isabs(f)]
    if outside:
        print(f"skip: no removal is written where a folder is outside the prefix: {outside[0]}")
        sys.exit(77)
    failed = 0
    for case in CASES:
        with tempfile.TemporaryDirectory() as work:
            problem = run(case, cmake, build, config, names, work)
        print(f"{'FAIL' if problem else 'ok  '}  {case.name}{': ' + problem if problem else ''}")
        failed += bool(problem)
    print(f"uninstall_test: {len(CASES) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
