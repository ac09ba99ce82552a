#!/usr/bin/env bash
# The kept bare minimal root of this Debian release, which the README's sections start
# from (CI_BASE_ROOT, the run's own), is the root that the same code makes now from the
# same mirror: made anew here by make_root (.ci/lib.sh) at the kept one's time
# (root_epoch), every file's kind, mode, owner, size, link, device and contents are
# the same (root_listing). Files' times are left out: those that mmdebstrap writes carry
# the time of the making, so that two makings differ there if nowhere else; they say
# when a file was written, not what the root holds. Each step's log is in CI_LOGS.
# Runs as root, in a root that CI throws away, with the kept root at CI_BASE_ROOT.
# Usage: bash .ci/roots.sh [RELEASE/roots]
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
job_start roots
[ -n "${CI_BASE_ROOT:-}" ] || { echo "roots: CI gave this job no bare minimal root: its line in .ci/jobs wants +base" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'remove_work "$tmp"' EXIT
# Where apt's own user may read, as in keep_root, so that apt downloads as that user
# and its folders are that user's.
chmod 755 "$tmp"
release=$(this_release)
# The bare minimal root, made as the run makes it under the key that it reads now.
made_now() {
  local epoch
  root_key "$release" base | tee "$tmp/key"
  epoch=$(root_epoch "$tmp/key")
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
