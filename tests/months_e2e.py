#!/usr/bin/env python3
"""End-to-end cases for the built months: for each condition a user can start it in,
the exact bytes on standard output, the exact standard error and the exit status.

One table serves every build: Linux, arm64 under qemu-user, Windows under Wine, and
Windows and macOS natively. It needs Python 3's standard library and nothing else. A
case whose facility this machine lacks is skipped, and says why.

Usage: months_e2e.py [OPTIONS] -- [EMULATOR...] MONTHS
  --expected FILE        the twelve lines, each ended by a line feed
  --windows              MONTHS is a Windows program (lines end in CR LF)
  --fixture PATH         fail_syscall, which makes chosen system calls fail
  --install CMAKE BUILD CONFIG
                         also check `cmake --install` of BUILD into a temporary folder
"""
import argparse
import dataclasses
import gzip
import os
import shutil
import signal
import subprocess
import sys
import tempfile

POSIX = os.name == "posix"


@dataclasses.dataclass
class Case:
    name: str
    status: int  # the exit status; 128 + N for signal N
    out: str  # ALL, NONE, or the name of a special expectation
    err: str  # the reason after "months: write error: ", or "" for an empty stderr
    args: tuple = ()
    env: str = "inherit"  # inherit, empty or french
    stdin: str = "empty"  # empty, closed or endless
    stdout: str = "file"  # file, pipe, tty, full, closed or broken
    sigpipe: str = "default"  # default or ignored; no SIGPIPE on Windows
    fail: str = ""  # which system calls the fixture fails
    program: str = "built"  # built, installed, or the installed manual page under groff
    windows: dict = dataclasses.field(default_factory=dict)  # fields that differ for Windows


ALL, NONE = "all", "none"
ENOSPC, EIO, EBADF, EPIPE = (
    "No space left on device",
    "Input/output error",
    "Bad file descriptor",
    "Broken pipe",
)

CASES = [
    Case("plain run, into a file", 0, ALL, ""),
    Case("arguments are ignored", 0, ALL, "",
         args=("-h", "--help", "--version", "-x", "--", "", "two words", "x")),
    Case("empty environment", 0, ALL, "", env="empty"),
    Case("standard input closed", 0, ALL, "", stdin="closed"),
    Case("standard input never ends", 0, ALL, "", stdin="endless"),
    Case("into a pipe", 0, ALL, "", stdout="pipe"),
    Case("on a terminal", 0, ALL, "", stdout="tty"),
    Case("disk full", 1, NONE, ENOSPC, stdout="full"),
    Case("standard output closed", 1, NONE, EBADF, stdout="closed"),
    Case("reader gone, SIGPIPE ignored", 1, NONE, EPIPE, stdout="broken", sigpipe="ignored"),
    # Windows has no SIGPIPE: the write fails, and months says so.
    Case("reader gone, SIGPIPE default", 128 + 13, NONE, "", stdout="broken",
         windows={"status": 1, "err": EPIPE}),
    # Windows' C runtime calls a device's I/O error "Invalid argument"; months says EIO.
    Case("into a file, every write fails", 1, NONE, EIO, fail="every write"),
    Case("every byte out, close fails", 1, ALL, EIO, fail="close"),
    Case("disk full, close fails too", 1, NONE, ENOSPC, stdout="full", fail="close"),
    Case("terminal, every write fails", 1, NONE, EIO, stdout="tty", fail="every write"),
    # March and April fail with ENOSPC, September with EIO; the first failure is named.
    # Each line must be a write of its own: on a terminal, and from the MinGW build
    # into a file too.
    Case("three lines fail", 1, "all but March, April, September", ENOSPC,
         stdout="tty", fail="March and September", windows={"stdout": "file"}),
    # Were months to follow the locale, this would be in French.
    Case("French locale, disk full", 1, NONE, ENOSPC, env="french", stdout="full"),
    Case("installed", 0, ALL, "", program="installed"),
    Case("installed manual page, clean for groff", 0, NONE, "", program="manual page"),
]


class Harness:
    def __init__(self, opts, tmp):
        self.opts = opts
        self.tmp = tmp
        self.command = opts.command
        self.windows = opts.windows
        self.eol = b"\r\n" if opts.windows else b"\n"
        with open(opts.expected, "rb") as f:
            self.lines = [line + self.eol for line in f.read().splitlines()]
        self.env = dict(os.environ)
        self.keep = {}  # what the emulator needs even in an empty environment
        self.wine = opts.windows and POSIX
        if self.wine:
            self.keep = {"WINEPREFIX": os.path.join(tmp, "wine"), "WINEDEBUG": "-all"}
            self.env.update(self.keep)
            # Wine talks on standard error while it sets up a new prefix.
            subprocess.run(self.command, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=self.env, check=False)
        self.installed = None
        self.french = None

    def close(self):
        if self.wine:
            server = os.path.join(os.path.dirname(self.command[0]), "wineserver")
            subprocess.run([server, "-k"], env=self.env, check=False)

    # What the case needs that this machine may lack: None if all is there, or why not.
    def missing(self, case):
        if case.stdin == "closed" or case.stdout == "closed":
            if not POSIX:
                return "Python cannot start a Windows program without a standard stream"
        if case.stdout == "tty" and not POSIX:
            return "no pseudo-terminal on Windows"
        if case.stdout == "tty" and self.wine:
            return "Wine turns a terminal into a console of its own"
        if case.stdout == "full" and not os.path.exists("/dev/full"):
            return "no /dev/full here"
        if case.fail:
            if not self.opts.fixture:
                return "no fixture given: it fails system calls through Linux's seccomp"
            if case.fail == "close" and self.windows:
                return "Windows reports no I/O error when a handle is closed"
        if case.env == "french":
            if self.windows:
                return "Windows' C runtime has no translated messages to show"
            return self.french_locale()
        if case.program != "built":
            if not self.opts.install:
                return "no install tree given"
            if case.program == "manual page":
                if self.windows:
                    return "no manual page on Windows"
                if not shutil.which("groff"):
                    return "no groff here (Debian: groff-base)"
        return None

    # A real French locale, built here, whose messages differ from English: the
    # environment that selects it, or why there is none.
    def french_locale(self):
        if self.french is None:
            self.french = self.build_french_locale()
        return None if isinstance(self.french, dict) else self.french

    def build_french_locale(self):
        if not shutil.which("localedef"):
            return "no localedef here (Debian: locales)"
        path = os.path.join(self.tmp, "locale")
        os.mkdir(path)
        build = subprocess.run(["localedef", "-i", "fr_FR", "-f", "UTF-8",
                                os.path.join(path, "fr_FR.UTF-8")],
                               capture_output=True, text=True, check=False)
        if build.returncode != 0:
            return "cannot build fr_FR.UTF-8: " + build.stderr.strip()
        env = dict(self.env, LOCPATH=path, LC_ALL="fr_FR.UTF-8", LANGUAGE="fr")
        probe = subprocess.run(
            [sys.executable, "-c",
             "import locale, os; locale.setlocale(locale.LC_ALL, ''); print(os.strerror(28))"],
            env=env, capture_output=True, text=True, check=False)
        if probe.stdout.strip() in ("", ENOSPC):
            return "the C library has no French messages (Debian: libc-l10n)"
        return env

    def install(self):
        if self.installed is None:
            cmake, build, config = self.opts.install
            prefix = os.path.join(self.tmp, "prefix")
            subprocess.run([cmake, "--install", build, "--config", config, "--prefix", prefix],
                           stdout=subprocess.DEVNULL, check=True)
            self.installed = prefix
        return self.installed

    # The writes that the fixture fails, length to errno. Writes are told apart by
    # their length, so that they are recognised whichever descriptor carries them: a
    # line's, when each line is its own write (on a terminal, and on Windows), or the
    # whole output's, when it is one.
    def failing_writes(self, fail):
        length = {line.rstrip(): len(line) for line in self.lines}
        if fail == "every write":
            return {n: "EIO" for n in {*length.values(), sum(length.values())}}
        assert fail == "March and September"
        return {length[b"March"]: "ENOSPC", length[b"September"]: "EIO"}

    def fail_rules(self, fail):
        if fail == "close":
            return ["close:fd=1:EIO"]
        return [f"write:len={n}:{e}" for n, e in sorted(self.failing_writes(fail).items())]

    def expected_out(self, case):
        if case.out == NONE:
            return b""
        lines = self.lines
        if case.out != ALL:  # less the lines whose writes the fixture fails
            failed = self.failing_writes(case.fail)
            lines = [line for line in lines if len(line) not in failed]
        out = b"".join(lines)
        if case.stdout == "tty":  # the terminal turns LF into CR LF
            out = out.replace(b"\n", b"\r\n")
        return out

    def run(self, case):
        want_err = f"months: write error: {case.err}\n" if case.err else ""
        want = (case.status, self.expected_out(case), want_err)

        command = self.command + list(case.args)
        if case.program == "installed":
            prefix = self.install()
            exe = "months.exe" if self.windows else os.path.join("bin", "months")
            command = self.command[:-1] + [os.path.join(prefix, exe)]
        elif case.program == "manual page":
            page = os.path.join(self.install(), "share", "man", "man1", "months.1.gz")
            if not os.path.exists(page):
                return want, (None, b"", f"no manual page at {page}\n")
            with gzip.open(page) as f, open(os.path.join(self.tmp, "months.1"), "wb") as out:
                out.write(f.read())
            command = ["groff", "-ww", "-z", "-man", os.path.join(self.tmp, "months.1")]
        if case.fail:
            command = [self.opts.fixture, *self.fail_rules(case.fail), "--", *command]

        env = {"inherit": self.env, "empty": self.keep, "french": self.french}[case.env]
        closed = [n for n, s in ((0, case.stdin), (1, case.stdout)) if s == "closed"]

        def child_setup():
            for fd in closed:
                os.close(fd)
            signal.signal(signal.SIGPIPE,
                          signal.SIG_IGN if case.sigpipe == "ignored" else signal.SIG_DFL)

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
            child = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=errf, env=env,
                                     preexec_fn=child_setup if POSIX else None)
            got_out = b""
            if case.stdout in ("broken", "tty", "full"):
                os.close(stdout) if isinstance(stdout, int) else stdout.close()
            if case.stdout == "pipe":
                got_out = child.stdout.read()
            elif case.stdout == "tty":
                got_out = read_terminal(pty_fd)
            try:
                # The endless standard input stays open until months has ended.
                code = child.wait(timeout=30)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
                return want, (None, got_out, "still running after 30 s\n")
            finally:
                if child.stdin:
                    child.stdin.close()
            if case.stdout == "file":
                out.seek(0)
                got_out = out.read()
            errf.seek(0)
            got_err = errf.read().decode(errors="replace").replace("\r\n", "\n")
        return want, (code if code >= 0 else 128 - code, got_out, got_err)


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
    parser.add_argument("--install", nargs=3, metavar=("CMAKE", "BUILD", "CONFIG"))
    parser.add_argument("command", nargs="+")
    opts = parser.parse_args()

    passed = failed = skipped = 0
    with tempfile.TemporaryDirectory() as tmp:
        harness = Harness(opts, tmp)
        try:
            for case in CASES:
                if opts.windows:
                    case = dataclasses.replace(case, **case.windows)
                why = harness.missing(case)
                if why:
                    print(f"skip  {case.name}: {why}")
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
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
