#!/usr/bin/env bash
# The job windows: the mingw workflow, built once with its tests (under Wine), then
# checked: the .zip holds months.exe, the licence and the README alone (no path.ps1,
# which only an install puts beside them), with its checksum;
# months.exe names its version, and passes the end-to-end cases as a program installed
# from the .zip; a run of the table killed as ctest kills one leaves no process and no
# file; and reproducible (.ci/lib/checks.sh) with its further builds: the .zip and
# months.exe again, byte for byte. Each step's log is in CI_LOGS. Runs as root in the
# root that .ci/run gives it, or by hand on a Debian machine that may take what the job
# installs.
# Usage: bash .ci/windows.sh [RELEASE/windows]   as a job of this machine's release
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib/steps.sh
source .ci/lib/facts.sh
source .ci/lib/table.sh
source .ci/lib/machine.sh
source .ci/lib/checks.sh
job_start windows
expected=$PWD/tests/months.expected
shopt -s nullglob
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

# The zip holds months.exe, the licence and the README, under its one top folder, and
# nothing else; months.exe names its version, and under Wine passes the end-to-end
# cases, with the mingw build's fixture, as a program installed from the .zip.
check_zip() {
  local zips=(build/mingw/*.zip) zip version dir held want
  ((${#zips[@]} == 1)) || { echo "build/mingw: not one .zip" >&2; exit 1; }
  zip=${zips[0]}
  checksums build/mingw
  version=$(changelog version)
  unzip -q "$zip" -d "$tmp/zip"
  dir=$tmp/zip/$(basename "$zip" .zip)
  held=$(cd "$tmp/zip" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | xargs)
  want=$(basename "$zip" .zip) want="$want $want/LICENSE $want/README.md $want/months.exe"
  [ "$held" = "$want" ] || { echo "$zip: holds $held, not $want" >&2; exit 1; }
  echo "$zip: holds months.exe, LICENSE and README.md alone"
  check_licence "$zip" "$dir/LICENSE"
  python3 .ci/version-resource.py "$dir/months.exe" "$version"
  echo "$zip: months.exe carries its version resource"
  python3 tests/months_e2e.py --expected "$expected" --windows --installed \
    --fixture build/mingw/tests/fail_syscall-prefix/bin/fail_syscall -- "$wine" "$dir/months.exe"
  echo "$zip: months.exe passes the end-to-end cases"
}

# Kills PID and every process under it as ctest kills a test past its time limit: each
# is stopped before its children are killed, so that it starts no other meanwhile (a
# case that the table started then would outlive the kill, and could start Wine again).
kill_tree() { # PID
  local child
  kill -STOP "$1" 2>/dev/null || return 0
  for child in $(pgrep -P "$1" || true); do kill_tree "$child"; done
  kill -KILL "$1"
}

# A run of the table that is killed, as ctest kills one past its time limit (SIGKILL, to
# its whole process tree), leaves no process and no file: here, once its first case has
# passed, when its Wine server is up.
check_killed_table() {
  local killed=$tmp/killed run deadline exe
  exe=$(echo "$tmp"/zip/*/months.exe)
  [ -f "$exe" ] || { unzip -q build/mingw/*.zip -d "$tmp/zip" && exe=$(echo "$tmp"/zip/*/months.exe); }
  mkdir "$killed"
  TMPDIR=$killed python3 -u tests/months_e2e.py --expected "$expected" --windows --installed -- "$wine" \
    "$exe" >"$tmp/killed.log" &
  run=$!
  for _ in $(seq 1200); do
    grep -q '^ok ' "$tmp/killed.log" && break
    kill -0 "$run" 2>/dev/null || { cat "$tmp/killed.log"; echo "the table ended before a case passed" >&2; exit 1; }
    sleep 0.1
  done
  kill_tree "$run"
  wait "$run" || true
  # The watcher stops the server and removes the files, which on a busy machine takes
  # a while: it is waited for, with a guard against a hang, and then nothing may be
  # left. The run's own processes are those whose environment names its folder: the
  # watcher (TMPDIR) and Wine's server and clients (WINEPREFIX). Other runs', on the
  # same machine, are none of its business.
  own_processes() {
    grep -lszE "^(TMPDIR=$killed|WINEPREFIX=$killed/.*)\$" /proc/[0-9]*/environ |
      while read -r environ; do
        pid=${environ#/proc/} pid=${pid%/environ}
        echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)"
      done
    return 0
  }
  deadline=$((SECONDS + 600))
  while [ -n "$(own_processes)" ] && ((SECONDS < deadline)); do sleep 0.1; done
  if [ -n "$(own_processes)" ] || [ -n "$(ls -A "$killed")" ]; then
    echo "a killed run of the table leaves processes ($(own_processes | xargs)), or files: $(ls -A "$killed")" >&2
    exit 1
  fi
  echo "a killed run of the table leaves no process and no file"
}

step "workflow mingw" cmake --workflow --preset mingw
step "the end-to-end table ran strict" strict_tables build/mingw
step "the .zip" check_zip
promised "the .zip" 'README.md alone' 'zip: carries the licence' 'months.exe carries its version resource' \
  'months.exe passes the end-to-end cases' 'its checksum holds'
step "a killed run of the table" check_killed_table
promised "a killed run of the table" 'a killed run of the table leaves no process and no file'
step reproducible reproducible --further mingw
promised reproducible 'Reproduction successful' "reprotest's build makes the files of the build that was checked" \
  'same on a tmpfs, from old sources: release/months.exe' 'same under umask 077: release/.*[.]zip'
echo "windows: passed"
