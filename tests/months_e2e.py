#!/usr/bin/env python3
"""End-to-end cases for the built months: for each condition a user can start it in,
the exact bytes on standard output, the exact standard error (where it can be read)
and the exit status.

One table serves every build: Linux, arm64 under qemu-user and Windows under Wine in
CI, and Windows and macOS natively, where it needs no more than there is: Python 3's
standard library. A case whose facility the machine lacks is skipped, and says why.
With MONTHS_E2E_STRICT set in the environment, as CI sets it, only a lack that is the
platform's own (Windows, Wine, a system other than Linux, a program installed with no
build tree), or a Debian package that the variable's words name, may skip a case: any
other skip fails, since a skipped case proves nothing.

Usage: months_e2e.py [OPTIONS] -- [EMULATOR...] MONTHS
  --expected FILE        the twelve lines, each ended by a line feed
  --windows              MONTHS is a Windows program (lines end in CR LF)
  --fixture PATH         fail_syscall, which makes chosen system calls fail
  --locale-probe PATH    locale_probe, built as MONTHS is: run as MONTHS is run, it
                         shows whether the French locale loads there; without it, the
                         French cases cannot be proven, and are skipped
  --install CMAKE BUILD CONFIG PROGRAM MANUAL_PAGE
                         also check `cmake --install` of BUILD, into a DESTDIR of its
                         own, where PROGRAM and MANUAL_PAGE (or -, none) are installed;
                         relative paths are under a prefix of its own
  --installed            MONTHS is installed already, as from a package: there is no
                         build tree to install
  --byte-order ORDER     MONTHS's byte order, big or little, where it may differ from
                         this machine's (a cross build): the locale it is given is
                         built in that order, which is the only one its C library reads
  --locale-cache DIR     keep the French locale that the table builds in DIR, for the
                         next run
"""
import argparse
import dataclasses
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

POSIX = os.name == "posix"
LINUX = sys.platform.startswith("linux")
if POSIX:
    import resource


ALL, NONE = "all", "none"
# How long one run of months may take: a guard against a hang, far above the slowest
# run seen, which is under Wine or qemu-user on a machine busy with other builds.
CASE_TIMEOUT = 120


@dataclasses.dataclass
class Case:
    name: str
    status: int  # the exit status; 128 + N for signal N
    # The reason after "months: write error: ", NO_REASON for the message alone, or "" for
    # an empty standard error.
    err: str
    out: str = ALL  # ALL or NONE; from ALL, the lines that fail and what the limit cuts
    args: tuple = ()
    env: str = "inherit"  # inherit, empty or french
    stdin: str = "empty"  # empty, closed or endless
    stdout: str = "file"  # file, pipe, tty, full, closed or broken
    stderr: str = "file"  # file, full or closed; when full or closed, nothing is seen of it
    ignore: tuple = ()  # signals that months starts with ignored; else at their default
    # The system calls that the fixture fails, each with its errno: the write of a line
    # (by the month's name), "every write", or "close" of standard output.
    fail: tuple = ()
    # A file size limit (RLIMIT_FSIZE) in bytes, if above 0; if below, that many bytes
    # short of the whole output.
    limit: int = 0
    program: str = "built"  # built, installed, or the installed manual page under groff
    windows: dict = dataclasses.field(default_factory=dict)  # fields that differ for Windows


ENOSPC, EIO, EBADF, EPIPE, EFBIG = (
    "No space left on device",
    "Input/output error",
    "Bad file descriptor",
    "Broken pipe",
    "File too large",
)
NO_REASON = "(none)"
ERRNO_NAMES = {ENOSPC: "ENOSPC", EIO: "EIO"}
SIGPIPE, SIGXFSZ = 13, 25  # as Linux and macOS number them

CASES = [
    Case("plain run, into a file", 0, ""),
    Case("arguments are ignored", 0, "",
         args=("-h", "--help", "--version", "-x", "--", "", "two words", "x")),
    Case("empty environment", 0, "", env="empty"),
    Case("standard input closed", 0, "", stdin="closed"),
    Case("standard input never ends", 0, "", stdin="endless"),
    Case("into a pipe", 0, "", stdout="pipe"),
    Case("on a terminal", 0, "", stdout="tty"),
    Case("disk full", 1, ENOSPC, out=NONE, stdout="full"),
    Case("standard output closed", 1, EBADF, out=NONE, stdout="closed"),
    # Where standard error cannot take the message, the status alone tells of the write
    # error. Standard error is written only for that message: its failing alone is no
    # error.
    Case("disk full, standard error closed", 1, "", out=NONE, stdout="full", stderr="closed"),
    Case("disk full, standard error full too", 1, "", out=NONE, stdout="full", stderr="full"),
    Case("standard error full", 0, "", stderr="full"),
    Case("reader gone, SIGPIPE ignored", 1, EPIPE, out=NONE, stdout="broken",
         ignore=("SIGPIPE",)),
    # Windows has no SIGPIPE: the write fails, and months says so.
    Case("reader gone, SIGPIPE default", 128 + SIGPIPE, "", out=NONE, stdout="broken",
         windows={"status": 1, "err": EPIPE}),
    # Windows' C runtime calls a device's I/O error "Invalid argument"; months says EIO.
    Case("into a file, every write fails", 1, EIO, fail=(("every write", EIO),)),
    Case("every byte out, close fails", 1, EIO, fail=(("close", EIO),)),
    Case("disk full, close fails too", 1, ENOSPC, out=NONE, stdout="full",
         fail=(("close", EIO),)),
    Case("terminal, every write fails", 1, EIO, stdout="tty", fail=(("every write", EIO),)),
    # Writes are told apart by length, so March's rule fails April too: the first
    # failure is named. Each line must be a write of its own: on a terminal, and from
    # the MinGW build into a file too.
    Case("three lines fail", 1, ENOSPC, stdout="tty",
         fail=(("March", ENOSPC), ("September", EIO)), windows={"stdout": "file"}),
    # A file that may grow no further takes what fits of a write, and then refuses the
    # rest: a short write, as from a disk that fills in the middle of a line. The limit
    # holds for standard error's file too, and leaves room for the message.
    # Under Wine the short write has no reason behind it, and the next write fails as a
    # device error (ERROR_GEN_FAILURE), which months names.
    Case("file size limit, SIGXFSZ ignored", 1, EFBIG, limit=64, ignore=("SIGXFSZ",),
         windows={"err": EIO}),
    Case("file size limit, SIGXFSZ default", 128 + SIGXFSZ, "", limit=64),
    # The last write comes back short, and no write follows that could fail instead.
    # Under Wine nothing then tells why: months says so without a reason, as GNU's
    # tools do.
    Case("file size limit one byte short, SIGXFSZ ignored", 1, EFBIG, limit=-1,
         ignore=("SIGXFSZ",), windows={"err": NO_REASON}),
    # Were months to follow the locale, these would be in French: its names, and its
    # message.
    Case("French locale", 0, "", env="french"),
    Case("French locale, disk full", 1, ENOSPC, out=NONE, env="french", stdout="full"),
    Case("installed", 0, "", program="installed"),
    Case("installed manual page, clean for groff", 0, "", out=NONE, program="manual page"),
]

# What a packaging tool puts in the environment of a build and its tests, and months is
# not to be run with: libfaketime or fakeroot preloaded (which may take a descriptor
# that a case closes), and the install's destination.
INJECTED = ("LD_PRELOAD", "DESTDIR", "FAKETIME", "FAKETIME_FMT", "FAKEROOTKEY")


class Harness:
    def __init__(self, opts, tmp):
        self.opts = opts
        self.tmp = tmp
        self.command = opts.command
        self.windows = opts.windows
        self.eol = b"\r\n" if opts.windows else b"\n"
        with open(opts.expected, "rb") as f:
            self.lines = [line + self.eol for line in f.read().splitlines()]
        self.env = {k: v for k, v in os.environ.items() if k not in INJECTED}
        self.keep = {}  # what the emulator needs even in an empty environment
        self.wine = opts.windows and POSIX
        self.server = None
        if self.wine:
            self.keep = {"WINEPREFIX": os.path.join(tmp, "wine"), "WINEDEBUG": "-all"}
            self.env.update(self.keep)
            # Wine 10's server dies at start ("free(): invalid pointer") when TMPDIR is
            # set; without it, Wine keeps its socket in /tmp, as it always does.
            self.env.pop("TMPDIR", None)
            # One Wine server for the whole table, started before any case sets a limit:
            # a server that a case starts would inherit the case's file size limit.
            self.server = os.path.join(os.path.dirname(self.command[0]), "wineserver")
            os.mkdir(self.keep["WINEPREFIX"])
        watch_over(tmp, self.server, self.env)
        if self.wine:
            subprocess.run([self.server, "-p"], env=self.env, check=True)
            # Wine talks on standard error while it sets up a new prefix.
            subprocess.run(self.command, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=self.env, check=False)
        self.installed = None
        self.french = None

    def close(self):
        if self.wine:
            subprocess.run([self.server, "-k"], env=self.env, check=False)

    # What the case needs that this run lacks: None if all is there, else why not, and
    # whether the lack is the platform's own rather than something that this machine
    # could be given (a package, a fixture, a build tree).
    def missing(self, case):
        platform, machine = True, False
        if "closed" in (case.stdin, case.stdout, case.stderr):
            if not POSIX:
                return "Python cannot start a Windows program without a standard stream", platform
        if case.stdout == "tty" and not POSIX:
            return "no pseudo-terminal on Windows", platform
        if case.stdout == "tty" and self.wine:
            return "Wine turns a terminal into a console of its own", platform
        if "full" in (case.stdout, case.stderr) and not os.path.exists("/dev/full"):
            return "no /dev/full here", not LINUX
        if case.fail:
            if not self.opts.fixture:
                return ("no fixture given: it fails system calls through Linux's seccomp",
                        not LINUX)
            if ("close", EIO) in case.fail and self.windows:
                return "Windows reports no I/O error when a handle is closed", platform
        if case.limit and not POSIX:
            return "Windows has no file size limit", platform
        if case.env == "french":
            if self.windows:
                return "Windows' C runtime has no translated messages to show", platform
            why = self.french_locale()
            return (why, machine) if why else None
        if case.program != "built":
            if self.opts.installed:
                return "the program is installed already: no build tree to install", platform
            if not self.opts.install:
                return "no install tree given", machine
            if case.program == "manual page":
                if self.opts.install[4] == "-":
                    return "no manual page on Windows", platform
                if not shutil.which("groff"):
                    return "no groff here (Debian: groff-base)", machine
        return None

    # A real French locale, built here, that loads where months runs and whose messages
    # differ from English there: the environment that selects it, or why there is none.
    def french_locale(self):
        if self.french is None:
            self.french = self.build_french_locale()
        return None if isinstance(self.french, dict) else self.french

    def build_french_locale(self):
        if not shutil.which("localedef"):
            return "no localedef here (Debian: locales)"
        # A C library reads locales in its own byte order alone: in another, months
        # would run in the C locale.
        order = self.opts.byte_order or sys.byteorder
        path, error = self.localedef(*([f"--{order}-endian"] if order != sys.byteorder else []))
        if error:
            return f"cannot build fr_FR.UTF-8 {order}-endian (Debian: locales): {error}"
        env = dict(self.env, LOCPATH=path, LC_ALL="fr_FR.UTF-8", LANGUAGE="fr")
        if not self.opts.locale_probe:
            return "no locale probe given: nothing shows that the locale loads where months runs"
        # The probe runs as months is run: through the same emulator, with the same C
        # library. Without French messages in this C library (a package of their own on
        # Debian) the message stays English wherever it runs.
        probe = subprocess.run([*self.command[:-1], self.opts.locale_probe], env=env,
                               capture_output=True, check=False, timeout=CASE_TIMEOUT)
        said = probe.stdout.decode(errors="replace").strip()
        if probe.returncode != 0:
            return (f"the French locale, built {order}-endian, does not load where months "
                    f"runs (the locale probe, status {probe.returncode}: "
                    f"{probe.stderr.decode(errors='replace').strip()})")
        if said == ENOSPC:
            return "the C library where months runs has no French messages (Debian: libc-l10n)"
        return env

    # A folder that holds fr_FR.UTF-8 as localedef builds it with OPTIONS, and its error
    # if it cannot. Building takes a second, most of the table's time: with
    # --locale-cache, the locale is kept there for the next run, under a name that holds
    # all it depends on, the C library's version and the options.
    def localedef(self, *options):
        name = "locale" + "".join(options)
        cache = self.opts.locale_cache
        if cache:
            libc = (os.confstr("CS_GNU_LIBC_VERSION") or "libc").replace(" ", "-")
            kept = os.path.join(cache, f"{name}-{libc}")
            if os.path.isdir(kept):
                return kept, ""
            os.makedirs(cache, exist_ok=True)
        path = tempfile.mkdtemp(dir=cache or self.tmp, prefix=f".{name}.")
        run = subprocess.run(["localedef", *options, "-i", "fr_FR", "-f", "UTF-8",
                              os.path.join(path, "fr_FR.UTF-8")],
                             capture_output=True, text=True, check=False)
        if run.returncode != 0:
            shutil.rmtree(path, ignore_errors=True)
            return path, run.stderr.strip()
        if not cache:
            return path, ""
        try:
            os.rename(path, kept)
        except OSError:  # another run kept one first
            shutil.rmtree(path, ignore_errors=True)
        return kept, ""

    # Installs the build as CMake's install rules say, and returns the paths of the
    # program and the manual page there: absolute ones under a DESTDIR of this run's own,
    # relative ones (Windows) under a prefix of its own.
    def install(self):
        cmake, build, config, program, page = self.opts.install
        root = os.path.join(self.tmp, "installed")
        if self.installed is None:
            command = [cmake, "--install", build, "--config", config]
            env = dict(self.env)
            if os.path.isabs(program):
                env["DESTDIR"] = root
            else:
                command += ["--prefix", root]
            subprocess.run(command, stdout=subprocess.DEVNULL, env=env, check=True)
            self.installed = {}
            for name, path in (("program", program), ("manual page", page)):
                self.installed[name] = root + path if os.path.isabs(path) else \
                    os.path.join(root, path)
        return self.installed

    # The writes that the fixture fails, length to errno. Writes are told apart by
    # their length, so that they are recognised whichever descriptor carries them: a
    # line's, when each line is its own write (on a terminal, and on Windows), or the
    # whole output's, when it is one.
    def failing_writes(self, case):
        length = {line.rstrip().decode(): len(line) for line in self.lines}
        failing = {}
        for what, error in case.fail:
            if what == "every write":
                failing.update({n: error for n in {*length.values(), sum(length.values())}})
            elif what != "close":
                failing[length[what]] = error
        return failing

    def fail_rules(self, case):
        rules = [f"close:fd=1:{ERRNO_NAMES[e]}" for what, e in case.fail if what == "close"]
        return rules + [f"write:len={n}:{ERRNO_NAMES[e]}"
                        for n, e in sorted(self.failing_writes(case).items())]

    def limit(self, case):
        return case.limit if case.limit >= 0 else len(b"".join(self.lines)) + case.limit

    def expected_out(self, case):
        if case.out == NONE:
            return b""
        failing = self.failing_writes(case)
        out = b"".join(line for line in self.lines if len(line) not in failing)
        if case.stdout == "tty":  # the terminal turns LF into CR LF
            out = out.replace(b"\n", b"\r\n")
        return out[:self.limit(case)] if case.limit else out

    def run(self, case):
        want_err = {"": "", NO_REASON: "months: write error\n"}.get(
            case.err, f"months: write error: {case.err}\n")
        want = (case.status, self.expected_out(case), want_err)

        command = self.command + list(case.args)
        if case.program == "installed":
            command = self.command[:-1] + [self.install()["program"]]
        elif case.program == "manual page":
            page = self.install()["manual page"]
            if not os.path.exists(page):
                return want, (None, b"", f"no manual page at {page}\n")
            command = ["groff", "-ww", "-z", "-man", page]
        if case.fail:
            command = [self.opts.fixture, *self.fail_rules(case), "--", *command]

        env = {"inherit": self.env, "empty": self.keep, "french": self.french}[case.env]
        closed = [n for n, s in enumerate((case.stdin, case.stdout, case.stderr))
                  if s == "closed"]
        limit = self.limit(case)

        # Python starts a child with SIGPIPE and SIGXFSZ at their default, and faster
        # with nothing to do between fork and exec: only a case that needs more has it.
        def child_setup():
            for fd in closed:
                os.close(fd)
            for name in case.ignore:
                signal.signal(getattr(signal, name), signal.SIG_IGN)
            if case.limit:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        setup = child_setup if POSIX and (closed or case.ignore or case.limit) else None

        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as errf:
            stdin = {"empty": subprocess.DEVNULL, "endless": subprocess.PIPE,
                     "closed": None}[case.stdin]
            stdout, pty_fd = out, None
            if case.stdout == "pipe":
                stdout = subprocess.PIPE
            elif case.stdout == "full":
                stdout = open("/dev/full", "wb")
            elif case.stdout == "closed":
                stdout = None
            elif case.stdout == "broken":
                reader, stdout = os.pipe()
                os.close(reader)
            elif case.stdout == "tty":
                import pty  # not on Windows
                pty_fd, stdout = pty.openpty()
            stderr = errf if case.stderr == "file" else None
            if case.stderr == "full":
                stderr = open("/dev/full", "wb")
            child = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=stderr,
                                     env=env, preexec_fn=setup)
            got_out = b""
            if case.stdout in ("broken", "tty", "full"):
                os.close(stdout) if isinstance(stdout, int) else stdout.close()
            if case.stderr == "full":
                stderr.close()
            if case.stdout == "pipe":
                got_out = child.stdout.read()
            elif case.stdout == "tty":
                got_out = read_terminal(pty_fd)
            try:
                # The endless standard input stays open until months has ended.
                code = child.wait(timeout=CASE_TIMEOUT)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
                return want, (None, got_out, f"still running after {CASE_TIMEOUT} s\n")
            finally:
                if child.stdin:
                    child.stdin.close()
            if case.stdout == "file":
                out.seek(0)
                got_out = out.read()
            errf.seek(0)
            got_err = errf.read().decode(errors="replace").replace("\r\n", "\n")
        return want, (code if code >= 0 else 128 - code, got_out, got_err)


# Should the run be killed, as a test driver kills one past its time limit (SIGKILL, to
# the whole process tree), a watcher outside that tree stops the Wine server that the
# run started, if any, and removes the run's files: nothing of the run outlives it. The
# watcher waits for the end of a pipe that only the run holds open, which its exit
# closes, however it ends; after a run that cleaned up, it finds nothing left to do.
def watch_over(tmp, server, env):
    if not POSIX:
        return
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(writer)
            os.setsid()
            if os.fork() == 0:  # reparented, so out of the run's process tree
                null = os.open(os.devnull, os.O_RDWR)
                for fd in (0, 1, 2):  # the test driver waits for its pipes to close
                    os.dup2(null, fd)
                while os.read(reader, 1):
                    pass
                if server:
                    # A client that the kill caught as it started can keep the server
                    # from ending when asked: then it is killed outright.
                    try:
                        subprocess.run([server, "-k"], env=env, check=False, timeout=60)
                    except subprocess.TimeoutExpired:
                        subprocess.run([server, "-k9"], env=env, check=False)
                shutil.rmtree(tmp, ignore_errors=True)
        finally:
            os._exit(0)
    os.close(reader)
    os.waitpid(pid, 0)


# Everything the terminal received, until every holder of its other side has closed it.
def read_terminal(fd):
    received = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # EIO: the other side is closed
            break
        if not chunk:
            break
        received += chunk
    os.close(fd)
    return received


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--expected", required=True)
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--fixture")
    parser.add_argument("--locale-probe")
    parser.add_argument("--install", nargs=5,
                        metavar=("CMAKE", "BUILD", "CONFIG", "PROGRAM", "MANUAL_PAGE"))
    parser.add_argument("--installed", action="store_true")
    parser.add_argument("--byte-order", choices=("big", "little"))
    parser.add_argument("--locale-cache")
    parser.add_argument("command", nargs="+")
    opts = parser.parse_args()
    strict = os.environ.get("MONTHS_E2E_STRICT", "")

    passed = failed = skipped = 0
    with tempfile.TemporaryDirectory() as tmp:
        harness = Harness(opts, tmp)
        try:
            for case in CASES:
                if opts.windows:
                    case = dataclasses.replace(case, **case.windows)
                lack = harness.missing(case)
                package = re.search(r"\(Debian: ([^)]+)\)", lack[0]) if lack else None
                if lack and strict and not lack[1] and \
                        not (package and package[1] in strict.split()):
                    print(f"FAIL  {case.name}: skipped, in a strict run (MONTHS_E2E_STRICT): "
                          f"{lack[0]}")
                    failed += 1
                    continue
                if lack:
                    print(f"skip  {case.name}: {lack[0]}")
                    skipped += 1
                    continue
                want, got = harness.run(case)
                problems = [f"{what}: got {g!r}, expected {w!r}"
                            for what, w, g in zip(("exit status", "standard output",
                                                   "standard error"), want, got) if w != g]
                if problems:
                    print(f"FAIL  {case.name}")
                    for problem in problems:
                        print(f"      {problem}")
                    failed += 1
                else:
                    print(f"ok    {case.name}")
                    passed += 1
        finally:
            harness.close()
    # CI reads this line to see that the table ran, and ran strict.
    print(f"months_e2e: {passed} passed, {failed} failed, {skipped} skipped"
          + (", strict" if strict else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
