#!/usr/bin/env bash
# The kept bare minimal root of this Debian release, which the README's sections start
# from (CI_BASE_ROOT, the run's own), is the root that make_root (.ci/lib/roots.sh)
# makes now from what the mirror serves: made anew here, from the suites of the kept
# root's key (CI_BASE_KEY), at its time (root_epoch), by this release's own
# mmdebstrap, every file's kind, mode, owner, size, link, device and contents are the
# same (root_listing). Left out are files' times, and folders' sizes: mmdebstrap's own
# files carry the time of the making, so that two makings differ there if nowhere
# else, and a folder's size is what the file system gave it; neither is what the root
# holds.
# Where the mirror serves another Release than the key says, it says so and fails:
# there is nothing to compare. Each step's log is in CI_LOGS.
# Runs as root, in a root that CI throws away, with the kept root at CI_BASE_ROOT.
# Usage: bash .ci/roots.sh [RELEASE/roots]
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib/steps.sh
source .ci/lib/facts.sh
source .ci/lib/table.sh
source .ci/lib/machine.sh
source .ci/lib/roots.sh
job_start roots
if [ -z "${CI_BASE_ROOT:-}" ] || [ -z "${CI_BASE_KEY:-}" ]; then
  echo "roots: CI gave this job no bare minimal root and key: its line in .ci/jobs wants +base" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'remove_work "$tmp"' EXIT
# Where apt's own user may read, as in keep_root, so that apt downloads as that user
# and its folders are that user's.
chmod 755 "$tmp"
release=$(this_release)
# The suites as the kept root's key names them, not as this root's apt would: the
# machine that made it may have used a mirror of its own, or none.
root_suites() { sed -n 's/^suite \(.*\) \([^ :]*\): Release of .*$/\1 \2/p' "$CI_BASE_KEY"; }
# The bare minimal root, made from the same Release files, at the same time.
made_now() {
  local kept now epoch
  kept=$(grep '^suite ' "$CI_BASE_KEY")
  now=$(root_key "$release" base | grep '^suite ')
  if [ "$now" != "$kept" ]; then
    echo "roots: the mirror has moved since the kept root was made: it serves $now; the key says $kept" >&2
    return 1
  fi
  epoch=$(root_epoch "$CI_BASE_KEY")
  SOURCE_DATE_EPOCH=$epoch make_root "$release" "$tmp/base"
}
step "the bare minimal root, made anew" made_now
same() {
  root_listing "$CI_BASE_ROOT" >"$tmp/kept"
  root_listing "$tmp/base" >"$tmp/new"
  if ! diff -U 0 "$tmp/kept" "$tmp/new" >"$tmp/diff"; then
    echo "roots: the kept bare minimal root (-) differs from one made now (+):"
    grep -E '^[-+][^-+]' "$tmp/diff" | head -n 20
    return 1
  fi
  echo "roots: the kept bare minimal root and one made now hold the same $(wc -l <"$tmp/kept") lines"
}
step "the kept root is the one made now" same
promised "the kept root is the one made now" "hold the same [0-9]+ lines"
echo "roots: passed"
