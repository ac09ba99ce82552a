# Gathers the shared bash of .ci/lib/ for the scripts that want all of it, as .ci/run
# does: each file there holds one concern, and its first lines say what belongs in it.
# A job script sources only the files whose functions it calls. steps.sh comes first,
# so that its ERR trap names whatever fails after it; each other file comes after the
# files that it calls.
# shellcheck shell=bash

source .ci/lib/steps.sh
source .ci/lib/facts.sh
source .ci/lib/table.sh
source .ci/lib/machine.sh
source .ci/lib/roots.sh
source .ci/lib/checks.sh
