#!/usr/bin/env bash
# The job readme/SECTION: README.md followed word for word, as a newcomer would on a
# fresh machine: this job's root is the bare minimal root of its Debian release, with
# empty package lists and nothing else installed, and a clone of this commit in root's
# home; there the section's ```sh blocks, taken from README.md as they stand, run as
# root with sudo dropped, as the README says a root shell types them, with a clean
# environment; then a check of what the section promised. Its log is in CI_LOGS.
# Usage: .ci/readme.sh [RELEASE/]readme/SECTION   SECTION: as readme_sections (.ci/lib.sh) names it
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
name=$(job_name "${1:?usage: .ci/readme.sh [RELEASE/]readme/SECTION}")
name=${name#readme/}
CI_LOGS=${CI_LOGS:-$(mktemp -d /var/tmp/months-ci-logs.XXXXXX)}

# Each section, by its heading, and what must hold once its blocks have run, under
# pipefail: months' own exit status counts. The end-to-end table runs in its strict
# mode: no case may be skipped but for what the platform lacks, or for the packages that
# the README says add cases.
# shellcheck disable=SC2016 # each check runs in the section's shell, where it expands
declare -A checks=(
  ["Build and run"]='build/release/months | cmp - tests/months.expected'
  ["Test"]='ctest --test-dir build/test -N -R "^months_e2e$" | grep -qx "Total Tests: 1"'
  ["From the build"]='months | cmp - tests/months.expected && test -f /usr/local/share/man/man1/months.1'
  ["Debian and Ubuntu"]='dpkg -s months >/dev/null && months | cmp - tests/months.expected'
  ["Any Linux: static downloads"]='"$HOME"/.local/bin/months | cmp - tests/months.expected'
  ["Other architectures"]='qemu-s390x "$HOME"/s390x/bin/months | cmp - tests/months.expected'
  ["Windows"]='ctest --test-dir build/mingw -N -R "^months_e2e$" | grep -qx "Total Tests: 1"'
)
# Every section of README.md with commands has its check here.
section=""
while IFS=$'\t' read -r job title; do
  [ -n "${checks[$title]:-}" ] || { echo "readme: no check for the section \"$title\" of README.md" >&2; exit 1; }
  [ "$job" != "$name" ] || section=$title
done < <(readme_sections)
[ -n "$section" ] || { echo "readme: README.md has no section $name with commands" >&2; exit 2; }

# The blocks, then the check, as root types them.
run_section() {
  env -i HOME=/root LANG=C.UTF-8 TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive MONTHS_E2E_STRICT="groff-base locales libc-l10n" \
    bash -c "set -ex -o pipefail
$(blocks --no-sudo README.md "$section")
${checks[$section]}"
  # What the end-to-end table ran and skipped there, if the section ran it.
  echo "readme: \"$section\" works word for word on a fresh $(this_release)"
}
step "README.md: $section" run_section
promised "README.md: $section" "works word for word"
