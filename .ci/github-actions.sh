#!/usr/bin/env bash
# The hosted workflow, .github/workflows/ci.yml, checked here, where nothing can
# run it: GitHub's workflow syntax, by action-validator at the version that
# .ci/package-lock.json pins, which fails on a mistyped key or on a job in `needs` that
# does not exist; every job with a time limit, every matrix without fail-fast, a newer
# run cancelling an older; and the matrix of the Debian jobs is exactly what
# `bash .ci/run --list` prints: the command of the job that makes the list is run as the
# runner would run it, and what it gives the matrix is compared with the list; that list
# holds every job that the scripts, the table and README.md give, and no other; the
# native jobs run README.md's build and test blocks, word for word; and each section of
# README.md with blocks for another system (```shell, ```powershell), and "Debian and
# Ubuntu", has a job that runs all its blocks, in order, word for word, on that system,
# as the map HOSTED of .ci/hosted-readme.py says it: a section that the map does not
# know fails, and so does a block fenced as no job runs it.
# Each step's log is in CI_LOGS.
# Usage: bash .ci/github-actions.sh [trixie/github-actions [WORKFLOW]]   on Debian 13 (trixie);
#   WORKFLOW: default .github/workflows/ci.yml
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib/steps.sh
source .ci/lib/facts.sh
source .ci/lib/table.sh
source .ci/lib/machine.sh
job_start github-actions
workflow=${2:-.github/workflows/ci.yml}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# GitHub's workflow syntax, by action-validator, installed as `npm ci` would install it.
validator() {
  python3 .ci/npm-ci.py .ci/package-lock.json "$tmp"
  node "$tmp/node_modules/.bin/action-validator" "$workflow" ||
    { echo "github-actions: action-validator finds $workflow invalid" >&2; exit 1; }
  echo "action-validator: $workflow is valid"
}

# bash .ci/run --list against what stands outside it.
job_list() {
  bash .ci/run --list >"$tmp/list"
  python3 .ci/job-list.py "$tmp/list"
}

# README.md's sections for other systems against the jobs that run them.
readme_jobs() {
  python3 .ci/hosted-readme.py "$workflow" "$tmp"
}

# The hosted workflow's jobs: the matrix, its time limits and its logs, the native jobs.
workflow_jobs() {
  # The README's blocks that the native jobs must run, as the job readme runs them.
  for section in "Build and run" "Test"; do blocks README.md "$section" >"$tmp/readme.$section"; done
  python3 .ci/hosted-workflow.py "$workflow" "$tmp"
}

step "action-validator" validator
promised "action-validator" "is valid"
step "the job list" job_list
promised "the job list" "holds every job"
step "README.md on other systems" readme_jobs
promised "README.md on other systems" "run word for word on theirs"
step "the hosted workflow" workflow_jobs
promised "the hosted workflow" "runs each of the"
echo "github-actions: passed: $workflow is valid, and runs every job of the list, README.md's build and test blocks natively, and its sections for other systems on theirs"
