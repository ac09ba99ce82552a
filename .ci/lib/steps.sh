# A job's steps and their logs, which every job script sources first: the ERR trap
# that names the command that failed, each step run into a log of its own (step,
# wait_steps), the lines that a step promised to say (promised), the start of a job's
# script (job_start), and ci_dir, the folder .ci/ wherever the script has gone since.
# What a step runs belongs with its job, or in another file of .ci/lib/.
# shellcheck shell=bash

# A command that fails names itself, its script and its line: under set -e, a test
# such as [ ... ] that fails has no message of its own. Only where set -e holds, as it
# does in a command substitution too (inherit_errexit): a command that fails there
# stops it, and the assignment that takes its output fails. A substitution in another
# command's arguments stops nothing: take it into a variable first.
set -E
shopt -s inherit_errexit
trap 'ci_failed "$?" "${PIPESTATUS[*]}" "$LINENO" "${BASH_SOURCE[0]:-$0}" "$BASH_COMMAND" "$@"' ERR

# The line that the ERR trap writes: FILE: line LINE: "COMMAND" failed (status STATUS),
# where COMMAND is what failed as the script says it. A pipeline is named whole, with
# each command's status ("statuses 1 0"), since bash names its last command alone, which
# may have succeeded; a function that returned non-zero by its call, not by its
# `return`, after which the function's own message says why; and "$@" by what it held.
# The steps and the run find the first such line by CI_FAILED.
CI_FAILED='" failed \((status|statuses) [0-9 ]+\)$'
ci_failed() { # STATUS PIPESTATUS LINE FILE COMMAND [ARG...]
  local status=$1 each=$2 line=$3 file=$4 command=$5 text
  shift 5
  [[ $- == *e* ]] || return 0
  if [[ $each == *" "* || $command =~ ^(return|exit)( |$) ]]; then
    text=$(sed -n "${line}p" "$file" 2>/dev/null) || true
    text=${text#"${text%%[! ]*}"}
    [ -z "$text" ] || command=$text
  fi
  command=${command//\"\$@\"/$*}
  if [[ $each == *" "* ]]; then status="statuses $each"; else status="status $status"; fi
  echo "$file: line $line: \"${command%%$'\n'*}\" failed ($status)" >&2
}

# The folder .ci/, above this one, wherever a script has gone since.
# shellcheck disable=SC2034 # read by the scripts that source this file
ci_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The file name of the log of the step NAME, in CI_LOGS.
step_log() { # NAME
  echo "${1//[^a-zA-Z0-9.+-]/-}.log"
}

# Runs COMMAND as one step of a job, NAME, under set -e: its output, standard error
# with standard output in the order they happened, into a log of its own in CI_LOGS
# (step_log). Says when it begins, and when it ends what it took, in time and in CPU
# time; where it fails, says so in a line that names the step, the command that failed
# and the log, and exits. Steps may run at once (STEP &), then wait_steps.
step() { # NAME COMMAND...
  local name=$1 log status cause said
  # (Names that the step's own commands do not use: bash's locals are seen by them.)
  local step_start=$SECONDS step_stat=/proc/$BASHPID/stat step_cpu
  shift
  log=$CI_LOGS/$(step_log "$name")
  printf '=== %d:%02d %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$name"
  # (The CPU time of the children that this shell has waited for, in ticks.)
  step_cpu=$(awk '{ print $16 + $17 }' "$step_stat")
  set +e
  (
    set -e
    "$@"
  ) >"$log" 2>&1 </dev/null
  status=$?
  set -e
  step_cpu=$(awk -v before="$step_cpu" -v ticks="$(getconf CLK_TCK)" '{ printf "%d", ($16 + $17 - before) / ticks + 0.5 }' "$step_stat")
  printf -- '--- %d:%02d %s: %d s, %d CPU-s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$name" $((SECONDS - step_start)) "$step_cpu"
  ((status)) || return 0
  tail -n 25 "$log"
  # The innermost command that failed is the first that the ERR trap names (CI_FAILED),
  # and what the step said last before it, but for a shell's trace of its commands
  # (+), is why; where CTest failed, the tests that failed, as its summary names them.
  cause=$(grep -m 1 -n -E "$CI_FAILED" "$log" || true)
  said=$(sed -n '/^The following tests FAILED:$/,/^Errors while running CTest$/s/^[[:space:]]*\([0-9][0-9]* - .*\)$/\1/p' "$log" |
    paste -sd ',' | sed 's/,/, /g')
  said=${said:+CTest: these tests failed: $said}
  if [ -n "$cause" ]; then
    [ -n "$said" ] || said=$(head -n $((${cause%%:*} - 1)) "$log" | grep -v '^+' | tail -n 1 || true)
    cause=${said:+$said; }${cause#*:}
  else
    cause=${said:-$(tail -n 1 "$log")}
  fi
  echo "FAILED: step \"$name\": $cause; its log: $CI_LOGS/${log##*/}"
  exit "$status"
}

# Waits for the steps started at once, and exits where any failed: each has said so.
wait_steps() {
  local pid status=0
  for pid in $(jobs -p); do wait "$pid" || status=1; done
  ((status == 0)) || exit 1
}

# The lines that the step NAME promised in its log, each an extended regular
# expression: a check switched off, or finding nothing, fails the job.
promised() { # NAME PATTERN...
  local name=$1 log pattern
  log=$CI_LOGS/$(step_log "$1")
  shift
  for pattern in "$@"; do
    grep -E -m 1 -- "$pattern" "$log" || {
      echo "FAILED: step \"$name\" never said: $pattern; its log: $CI_LOGS/${log##*/}"
      exit 1
    }
  done
}

# Starts a job's script: the folder of its logs (CI_LOGS, default a new one in
# /var/tmp), its builds' share of the CPUs (CI_JOB_CPUS, default all), the end-to-end
# table in its strict mode, and what the job needs (job_packages, .ci/lib/table.sh)
# installed where it is missing (install_missing), as when run by hand.
job_start() { # JOB
  if [ -z "${CI_LOGS:-}" ]; then
    CI_LOGS=$(mktemp -d /var/tmp/months-ci-logs.XXXXXX)
    echo "ci: the logs of this job's steps are in $CI_LOGS"
  fi
  CMAKE_BUILD_PARALLEL_LEVEL=${CI_JOB_CPUS:-$(nproc)} MONTHS_E2E_STRICT=${MONTHS_E2E_STRICT:-1}
  export CI_LOGS CMAKE_BUILD_PARALLEL_LEVEL MONTHS_E2E_STRICT
  local packages
  packages=$(job_packages "$1")
  # shellcheck disable=SC2086 # package names
  step "install what the job needs" install_missing $packages
}
