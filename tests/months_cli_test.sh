#!/usr/bin/env bash
# End-to-end cases for the months binary: what it writes, to which stream, and its
# exit status, under each condition a user can start it in.
# Usage: months_cli_test.sh EXPECTED_OUTPUT FAIL_SYSCALL MONTHS
#        months_cli_test.sh EXPECTED_OUTPUT FAIL_SYSCALL EMULATOR... MONTHS
# FAIL_SYSCALL is the fixture that makes one system call fail. Under an emulator the
# cases that need it are skipped: qemu-user does not let a program install a seccomp
# filter.
set -u
expected=$1 fail=$2
shift 2
M=("$@")
emulated=$(($# > 1))
on_terminal=$(dirname "$0")/on_terminal.py
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A pipe with no reader, ready before months starts so that no case waits on timing:
# the FIFO is opened for reading and writing, then for writing, then the reading end
# is closed. Writes to fd 3 now fail at once with EPIPE (and SIGPIPE).
mkfifo "$tmp/fifo"
exec 4<>"$tmp/fifo" 3>"$tmp/fifo" 4<&-
# A standard input that never ends: this script holds the writing end of fd 5 open.
mkfifo "$tmp/stdin"
exec 5<>"$tmp/stdin"

# The twelve lines as a terminal shows them, each ended by CR LF.
sed 's/$/\r/' "$expected" >"$tmp/tty"

# name | status | stdout: "all" for the twelve lines, "tty" for them in CR LF, "none"
# for nothing | stderr | command
cases=(
  'plain run, into a file    | 0   | all  |  | "${M[@]}"'
  'arguments are ignored     | 0   | all  |  | "${M[@]}" -h --help --version -x -- "" "two words" x'
  'empty environment         | 0   | all  |  | env -i "${M[@]}"'
  'standard input closed     | 0   | all  |  | "${M[@]}" <&-'
  'standard input empty      | 0   | all  |  | "${M[@]}" </dev/null'
  'standard input never ends | 0   | all  |  | timeout 10 "${M[@]}" <&5'
  'into a pipe               | 0   | all  |  | set -o pipefail; "${M[@]}" | cat'
  'on a terminal             | 0   | tty  |  | python3 "$on_terminal" "${M[@]}"'
  'disk full                 | 1   | none | months: write error: No space left on device | "${M[@]}" >/dev/full'
  'standard output closed    | 1   | none | months: write error: Bad file descriptor | "${M[@]}" >&-'
  'every byte out, close fails | 1 | all  | months: write error: Input/output error | "$fail" close 1 EIO "${M[@]}"'
  'disk full, close fails too | 1 | none | months: write error: No space left on device | "$fail" close 1 EIO "${M[@]}" >/dev/full'
  'terminal, every write fails | 1 | none | months: write error: Input/output error | python3 "$on_terminal" "$fail" write 1 EIO "${M[@]}"'
  'reader gone, SIGPIPE ignored | 1 | none | months: write error: Broken pipe | env --ignore-signal=PIPE "${M[@]}" >&3'
  'reader gone, SIGPIPE default | 141 | none |  | env --default-signal=PIPE "${M[@]}" >&3'
)

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

failures=0
for c in "${cases[@]}"; do
  IFS='|' read -r name status out err cmd <<<"$c"
  name=$(trim "$name") status=$(trim "$status") out=$(trim "$out") err=$(trim "$err")

  if ((emulated)) && [[ $cmd == *'"$fail"'* ]]; then
    printf 'skip  %s: no seccomp under the emulator\n' "$name"
    continue
  fi

  (eval "$cmd") >"$tmp/out" 2>"$tmp/err"
  got=$?

  case $out in
    all) want_out=$expected ;;
    tty) want_out=$tmp/tty ;;
    none) want_out=/dev/null ;;
  esac
  if [ -n "$err" ]; then printf '%s\n' "$err" >"$tmp/want_err"; else : >"$tmp/want_err"; fi

  problems=()
  [ "$got" = "$status" ] || problems+=("exit status $got, expected $status")
  cmp -s "$tmp/out" "$want_out" || problems+=("standard output differs: $(od -c "$tmp/out" | head -n 8)")
  cmp -s "$tmp/err" "$tmp/want_err" || problems+=("standard error: '$(cat "$tmp/err")', expected '$err'")

  if ((${#problems[@]})); then
    failures=$((failures + 1))
    printf 'FAIL  %s\n' "$name"
    printf '      %s\n' "${problems[@]}"
  else
    printf 'ok    %s\n' "$name"
  fi
done

((failures == 0))
