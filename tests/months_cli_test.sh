#!/usr/bin/env bash
# End-to-end cases for the months binary: what it writes, to which stream, and its
# exit status, under each condition a user can start it in.
# Usage: months_cli_test.sh MONTHS EXPECTED_OUTPUT
set -u
M=$1
expected=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A pipe with no reader, ready before months starts so that no case waits on timing:
# the FIFO is opened for reading and writing, then for writing, then the reading end
# is closed. Writes to fd 3 now fail at once with EPIPE (and SIGPIPE).
mkfifo "$tmp/fifo"
exec 4<>"$tmp/fifo" 3>"$tmp/fifo" 4<&-

# name | status | stdout: "all" for the twelve lines, "none" for nothing | stderr | command
cases=(
  'plain run, into a file    | 0   | all  |  | "$M"'
  'arguments are ignored     | 0   | all  |  | "$M" -h --help --version -x -- "" "two words" x'
  'empty environment         | 0   | all  |  | env -i "$M"'
  'other locales             | 0   | all  |  | LANG=de_DE.UTF-8 LC_ALL=fr_FR.UTF-8 LANGUAGE=fr "$M"'
  'standard input closed     | 0   | all  |  | "$M" <&-'
  'standard input empty      | 0   | all  |  | "$M" </dev/null'
  'into a pipe               | 0   | all  |  | set -o pipefail; "$M" | cat'
  'disk full                 | 1   | none | months: write error: No space left on device | "$M" >/dev/full'
  'standard output closed    | 1   | none | months: write error: Bad file descriptor | "$M" >&-'
  'reader gone, SIGPIPE ignored | 1 | none | months: write error: Broken pipe | env --ignore-signal=PIPE "$M" >&3'
  'reader gone, SIGPIPE default | 141 | none |  | env --default-signal=PIPE "$M" >&3'
)

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

failures=0
for c in "${cases[@]}"; do
  IFS='|' read -r name status out err cmd <<<"$c"
  name=$(trim "$name") status=$(trim "$status") out=$(trim "$out") err=$(trim "$err")

  (eval "$cmd") >"$tmp/out" 2>"$tmp/err"
  got=$?

  case $out in
    all) want_out=$expected ;;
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
