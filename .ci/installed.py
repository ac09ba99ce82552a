#!/usr/bin/env python3
"""What a section of README.md's "Get months" installed, and that its removal leaves
none of it: the hosted workflow's checks after the README's blocks, one program for
every system, which needs only Python's standard library.

Usage: installed.py before|installed|removed KIND
  before     before the install, of KIND windows alone: the user's Path as the
             registry stores it, its text unexpanded and the kind of its value, is
             kept in build/path-before; it must be stored as Windows 11 stores its
             own, REG_EXPAND_SZ with an entry such as %USERPROFILE%\\... unexpanded,
             and name no months folder, else the checks after prove little
  installed  after the install: months, found on the PATH that a new console has,
             prints the twelve lines of tests/months.expected, byte for byte (each
             line ends in CR LF on Windows), from where KIND puts it; what the
             install put there is kept in build/installed
  removed    after the removal: nothing kept in build/installed is left (a folder
             that other files still share may stay), and KIND's own record of
             months is gone
KIND, the install's:
  deb       dpkg's, of the .deb made for this machine
  rpm       rpm's, of the .rpm made for this machine, with no .deb and no dpkg-deb
  manifest  cmake --install's into /usr/local, build/release/install_manifest.txt,
            removed by the share/months/uninstall.sh that it leaves
  windows   the folder %LOCALAPPDATA%\\Programs\\months, and the user's Path: after
            the install, of the kind it had before, naming the folder in one entry
            (%NAME% expanded, case and a final backslash aside), its other entries
            byte for byte as kept before; after the removal, the value and its kind
            as kept before, byte for byte (where it was kept empty, gone: the removal
            deletes a Path that it leaves empty)
Run from the top of the checkout.
"""
import glob
import json
import os
import platform
import shutil
import subprocess
import sys

RECORD = os.path.join("build", "installed")
BEFORE = os.path.join("build", "path-before")
WINDOWS = os.name == "nt"


def fail(text):
    sys.exit(f"installed.py: {text}")


def output(*command):
    run = subprocess.run(command, stdout=subprocess.PIPE, text=True)
    if run.returncode:
        fail(f"{' '.join(command)} exits {run.returncode}")
    return run.stdout.strip()


def status(*command):
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def windows_folder():
    return os.path.join(os.environ["LOCALAPPDATA"], "Programs", "months")


def registry_path(scope):
    """The Path of the user or of the machine as the registry stores it, %NAME% left
    unexpanded, and the kind of its value (winreg.REG_EXPAND_SZ or REG_SZ); None and
    None where there is none."""
    import winreg  # pylint: disable=import-outside-toplevel

    key = (winreg.HKEY_CURRENT_USER, "Environment") if scope == "user" else \
        (winreg.HKEY_LOCAL_MACHINE, r"SYSTEM\CurrentControlSet\Control\Session Manager\Environment")
    try:
        with winreg.OpenKey(*key) as opened:
            value, kind = winreg.QueryValueEx(opened, "Path")
    except FileNotFoundError:
        return None, None
    return value, kind


def console_path(scope):
    """The same Path as a console started now has it, expanded."""
    import winreg  # pylint: disable=import-outside-toplevel

    return winreg.ExpandEnvironmentStrings(registry_path(scope)[0] or "")


def names(entry, folder):
    """Whether an entry of a Path names the folder, as the install and Windows take it:
    once expanded, whatever its case, with or without a final backslash."""
    import winreg  # pylint: disable=import-outside-toplevel

    return winreg.ExpandEnvironmentStrings(entry).rstrip("\\").lower() == folder.rstrip("\\").lower()


def kept_path():
    """The user's Path and its kind as `before` kept them."""
    try:
        with open(BEFORE, encoding="utf-8") as f:
            kept = json.load(f)
    except FileNotFoundError:
        fail(f"no {BEFORE}: run installed.py before windows first")
    return kept["value"], kept["kind"]


def path_before():
    """The user's Path before the install, kept."""
    import winreg  # pylint: disable=import-outside-toplevel

    value, kind = registry_path("user")
    if kind != winreg.REG_EXPAND_SZ or not any(e.startswith("%") for e in value.split(";")):
        fail(f"the user's Path, {value!r} of kind {kind}, is not as Windows 11 stores it: "
             r"REG_EXPAND_SZ, with an entry such as %USERPROFILE%\... unexpanded")
    if any(names(e, windows_folder()) for e in value.split(";")):
        fail(f"the user's Path already names {windows_folder()}: {value!r}")
    os.makedirs("build", exist_ok=True)
    with open(BEFORE, "w", encoding="utf-8") as f:
        json.dump({"value": value, "kind": kind}, f)
    print(f"installed.py: the user's Path, of kind {kind}, kept in {BEFORE}: {value!r}")


def path_installed():
    """The user's Path after the install: the kept one with the folder added."""
    import winreg  # pylint: disable=import-outside-toplevel

    folder, (was, was_kind) = windows_folder(), kept_path()
    value, kind = registry_path("user")
    if kind != (was_kind or winreg.REG_EXPAND_SZ):
        fail(f"the user's Path is of kind {kind}, not {was_kind or winreg.REG_EXPAND_SZ} as before the install")
    entries = (value or "").split(";")
    named = [e for e in entries if names(e, folder)]
    if len(named) != 1:
        fail(f"the user's Path names {folder} {len(named)} times, not once: {value!r}")
    others = ";".join(e for e in entries if not names(e, folder))
    if others != (was or ""):
        fail(f"the user's Path, but for {named[0]!r}, is {others!r}, not {was!r} as before the install")
    print(f"installed.py: the user's Path, of kind {kind}, is as before with {named[0]!r} added")


def path_removed():
    """The user's Path after the removal: the kept one, byte for byte, of its kind."""
    was, was_kind = kept_path()
    want, now = (was, was_kind) if was else (None, None), registry_path("user")
    if now != want:
        fail(f"the user's Path, {now!r} (value, kind), is not {want!r} as before the install")
    print("installed.py: the user's Path, and its kind, are as before the install, byte for byte")


def installed(kind):
    """The files (and on Windows the folder) that the install put there, and where
    months must be; after checking what else KIND promises."""
    if kind == "deb":
        debs = glob.glob("build/package/months_*.deb")
        if len(debs) != 1:
            fail(f"not one .deb in build/package: {debs}")
        arch, native = output("dpkg-deb", "-f", debs[0], "Architecture"), output("dpkg", "--print-architecture")
        if arch != native:
            fail(f"{debs[0]} is for {arch}, not this machine's {native}")
        if not os.path.isfile("/usr/share/man/man1/months.1.gz"):
            fail("no manual page: /usr/share/man/man1/months.1.gz")
        return output("dpkg", "-L", "months").splitlines(), "/usr/bin/months"
    if kind == "rpm":
        arch, machine = output("rpm", "-q", "--qf", "%{ARCH}", "months"), platform.machine()
        if arch != machine:
            fail(f"the installed months is for {arch}, not this machine's {machine}")
        if shutil.which("dpkg-deb") or glob.glob("build/package/*.deb"):
            fail("dpkg-deb is here, or a .deb was made: this is no machine without Debian's tools")
        return output("rpm", "-ql", "months").splitlines(), "/usr/bin/months"
    if kind == "manifest":
        if not os.path.isfile("build/release/months"):
            fail("the build left no build/release/months")
        if not os.path.isfile("/usr/local/share/man/man1/months.1"):
            fail("no manual page: /usr/local/share/man/man1/months.1")
        # (With the folders of its documents and of its removal, which the manifest
        # does not name.)
        with open("build/release/install_manifest.txt", encoding="utf-8") as f:
            return f.read().split() + ["/usr/local/share/doc/months", "/usr/local/share/months"], \
                "/usr/local/bin/months"
    if kind == "windows":
        folder = windows_folder()
        if not os.path.isfile(r"build\release\Release\months.exe"):
            fail(r"the build left no build\release\Release\months.exe")
        held = sorted(os.listdir(folder))
        if held != ["LICENSE", "README.md", "months.exe", "path.ps1"]:
            fail(f"{folder} holds {held}, not LICENSE, README.md, months.exe and path.ps1")
        path_installed()
        return [folder] + [os.path.join(folder, name) for name in held], os.path.join(folder, "months.exe")
    fail(f"no kind {kind}: deb, rpm, manifest or windows")
    return None


def new_console_path():
    """The PATH of a console opened now: on Windows, the registry's, the machine's then
    the user's; elsewhere this one's."""
    if WINDOWS:
        return console_path("machine") + os.pathsep + console_path("user")
    return os.environ["PATH"]


def prints_the_months(where):
    path = new_console_path()
    found = shutil.which("months", path=path)
    if not found or os.path.normcase(os.path.realpath(found)) != os.path.normcase(os.path.realpath(where)):
        fail(f"months on the PATH is {found}, not {where}")
    with open(os.path.join("tests", "months.expected"), "rb") as f:
        want = f.read().replace(b"\r\n", b"\n")
    if WINDOWS:
        want = want.replace(b"\n", b"\r\n")
    run = subprocess.run([found], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=dict(os.environ, PATH=path))
    if run.returncode or run.stdout != want or run.stderr:
        fail(f"{found} exits {run.returncode}, prints {run.stdout!r} and {run.stderr!r}: not the twelve lines")
    print(f"installed.py: {found}, on the PATH of a new console, prints the twelve lines")


def removed(kind):
    with open(RECORD, encoding="utf-8") as f:
        paths = f.read().splitlines()
    left = [p for p in paths if os.path.lexists(p) and not (os.path.isdir(p) and os.listdir(p))]
    if left:
        fail(f"the removal leaves {left}")
    if kind == "deb":
        query = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", "months"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if query.returncode == 0 and query.stdout != "not-installed":
            fail(f"dpkg still has months: {query.stdout}")
    if kind == "rpm" and status("rpm", "-q", "months") == 0:
        fail("rpm still has months")
    if kind == "windows":
        path_removed()
    print(f"installed.py: none of the {len(paths)} paths that the install made is left, "
          "but folders that other files share")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("before", "installed", "removed"):
        sys.exit(__doc__)
    what, kind = sys.argv[1:]
    if what == "before":
        if kind != "windows":
            fail(f"before is for the kind windows alone, not {kind}")
        path_before()
    elif what == "installed":
        paths, where = installed(kind)
        os.makedirs("build", exist_ok=True)
        with open(RECORD, "w", encoding="utf-8") as f:
            f.write("".join(f"{p}\n" for p in paths))
        print(f"installed.py: the install made {len(paths)} paths, kept in {RECORD}")
        prints_the_months(where)
    else:
        removed(kind)


if __name__ == "__main__":
    main()
