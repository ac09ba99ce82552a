# Helpers of the CI scripts, which source this file: the one reader of the table of
# jobs (.ci/jobs), the steps of a job and their logs, the roots, and the checks that
# more than one job makes.
# shellcheck shell=bash

source .ci/lib/steps.sh
source .ci/lib/facts.sh
source .ci/lib/table.sh
source .ci/lib/machine.sh
source .ci/lib/roots.sh
source .ci/lib/checks.sh
