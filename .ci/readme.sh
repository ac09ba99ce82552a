#!/usr/bin/env bash
# The job readme/SECTION: a section of README.md followed word for word, as a newcomer
# would on a fresh machine: this job's root is the bare minimal root of its Debian
# release, with empty package lists and nothing else installed, and a clone of this
# commit in root's home. There the section's blocks, taken from README.md as they
# stand, run in order as root with sudo dropped, as the README says a root shell types
# them, with a clean environment; after each block, a check of what it promised: what
# it installed works, and what removes it leaves no file of it behind.
# A section for another system (```shell) runs here too where its line of .ci/jobs
# says so, with sudo dropped as well: the lines that call that system's package
# manager are left out, the job's
# packages stand in for what they install, and Debian's dpkg and apt are out of reach
# of the rest, which shows that the rest needs no tool of Debian's.
# Its log is in CI_LOGS.
# Usage: bash .ci/readme.sh [RELEASE/]readme/SECTION   SECTION: the heading in lower case, a "-" for each run of other characters
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib/steps.sh
source .ci/lib/facts.sh
source .ci/lib/table.sh
source .ci/lib/machine.sh
name=$(job_name "${1:?usage: .ci/readme.sh [RELEASE/]readme/SECTION}")
job_start "$name"
name=${name#readme/}

# Each section, by its heading, and what must hold after each of its blocks, in their
# order ("HEADING N" for the Nth): its commands, one a line, each of which must succeed,
# under pipefail: months' own exit status counts. In the section's shell, `installed`
# keeps the files (not the folders) that it reads, one a line, and `removed` then finds
# none of them left; `unchanged` finds /usr/local and ~/.local, every file and folder
# in them, as they were before the first block, or not there where they were not;
# `not COMMAND` fails where COMMAND succeeds. A removal follows a check that takes the
# build away and leaves the checkout's folder, to show that it needs neither. The
# end-to-end table runs in its strict mode: no case may be skipped but for what the
# platform lacks, or for the packages that the README says add cases.
# shellcheck disable=SC2016 # each check runs in the section's shell, where it expands
declare -A checks=(
  ["Debian and Ubuntu 1"]='months | cmp - tests/months.expected
    test -f /usr/share/man/man1/months.1.gz
    dpkg -L months | installed'
  ["Debian and Ubuntu 2"]='not dpkg -s months
    removed'
  ["Windows, cross-built on Debian 1"]='ctest --test-dir build/mingw -N -R "^months_e2e$" | grep -qx "Total Tests: 1"
    test -f build/mingw/months-*-win64.zip'
  ["Any Linux: a static build 1"]='"$HOME"/.local/bin/months | cmp - tests/months.expected
    test -f "$HOME"/.local/share/man/man1/months.1
    rm -r build
    cd /'
  ["Any Linux: a static build 2"]='unchanged'
  # The Pi is this machine, as raspberrypi.local: its SSH server takes root's own key,
  # and its CPU is qemu's model of the Pi Zero's.
  ["Raspberry Pi and other machines 1"]='apt-get install -y openssh-server
    mkdir -p /run/sshd ~/.ssh
    /usr/sbin/sshd -o ListenAddress=127.0.0.1
    ssh-keygen -q -t ed25519 -N "" -f ~/.ssh/id_ed25519
    cp ~/.ssh/id_ed25519.pub ~/.ssh/authorized_keys
    echo "127.0.0.1 raspberrypi.local" >>/etc/hosts
    ssh-keyscan -H raspberrypi.local >>~/.ssh/known_hosts'
  ["Raspberry Pi and other machines 2"]='kill "$(cat /run/sshd.pid)"
    checkout=$PWD
    rm -r build
    cd ~
    test -f months-*-linux-armv5tel.tar.gz'
  ["Raspberry Pi and other machines 3"]='qemu-arm -cpu arm1176 ~/.local/bin/months | cmp - "$checkout"/tests/months.expected
    test -f ~/.local/share/man/man1/months.1'
  ["Raspberry Pi and other machines 4"]='unchanged'
  ["Build and run 1"]='build/release/months | cmp - tests/months.expected'
  ["Test 1"]='ctest --test-dir build/test -N -R "^months_e2e$" | grep -qx "Total Tests: 1"'
  ["macOS, and other systems from the build 1"]='months | cmp - tests/months.expected
    test -f /usr/local/share/man/man1/months.1
    rm -r build
    cd /'
  ["macOS, and other systems from the build 2"]='unchanged'
  # Here rpm stands in for dnf: it installs the package that the workflow made, with
  # no dependency of Fedora's to check, and removes it.
  ["Fedora and RHEL 1"]='not ls build/package/*.deb
    cpack --preset package 2>&1 | grep -F "Left out the .deb"
    rpm -i --nodeps build/package/months-*.rpm
    months | cmp - tests/months.expected
    rpm -ql months | installed'
  ["Fedora and RHEL 2"]='rpm -e months
    removed'
)
# The package managers of the other systems whose sections run here: their lines are
# left out.
other_systems='dnf|zypper|brew'

# The section that the job names, and its blocks: those typed on Debian (sh), or
# another system's (shell). Every block has its check, and every check its block.
for fence in sh shell; do
  section=$(readme_sections "$fence" | awk -F '\t' -v want="$name" '$1 == want { print $2 }')
  [ -z "$section" ] || break
done
[ -n "$section" ] || { echo "readme: README.md has no section $name with commands" >&2; exit 2; }
count=$(blocks --count --fence "$fence" README.md "$section")
for ((i = 1; i <= count; i++)); do
  [ -n "${checks["$section $i"]:-}" ] ||
    { echo "readme: no check for block $i of the section \"$section\" of README.md" >&2; exit 1; }
done
[ -z "${checks["$section $((count + 1))"]:-}" ] ||
  { echo "readme: a check for block $((count + 1)) of the section \"$section\", which has $count" >&2; exit 1; }
# A line of a check that set -e would let fail unseen: a negation, or a list.
for ((i = 1; i <= count; i++)); do
  while read -r line; do
    [[ $line != "!"* && $line != *"&&"* && $line != *"||"* ]] ||
      { echo "readme: the check of block $i of \"$section\" has a line that may fail unseen, as a \"!\", \"&&\" or \"||\" lets it: $line" >&2; exit 1; }
  done <<<"${checks["$section $i"]}"
done

# The section's script: the blocks, each followed by its check, a command a line. A
# command of either that fails stops the script and is named as the script has it, a
# pipeline whole with each command's status, after the block or check it was in.
script() {
  printf 'section=%q\n' "$section"
  cat <<'END'
set -eEx -o pipefail
failed() {
  { set +x; } 2>/dev/null
  local each=$1 status=$2
  if [[ $each == *" "* ]]; then status="statuses $each"; else status="status $status"; fi
  echo "readme: $part of \"$section\" stopped" >&2
  echo "readme: \"$(sed -n "$3p" <<<"$BASH_EXECUTION_STRING")\" failed ($status)" >&2
}
trap 'failed "${PIPESTATUS[*]}" "$?" "$LINENO"' ERR
# (These say why they fail and return, so that the trap names the check's own line and
# not theirs.)
installed() {
  while read -r file; do [ -d "$file" ] || echo "$file"; done >~/.installed
  [ -s ~/.installed ] || { echo "readme: the list of the files installed holds none" >&2; return 1; }
}
removed() {
  local file
  while read -r file; do ! test -e "$file" || { echo "$file is left" >&2; return 1; }; done <~/.installed
  echo "readme: none of the $(wc -l <~/.installed) files installed is left"
}
# (Less the folders that Debian's python3 and fontconfig make in /usr/local for what
# the machine's owner adds, when a block installs them.)
files() {
  for dir in /usr/local ~/.local; do [ ! -d "$dir" ] || find "$dir" -type d -printf '%p/\n' -o -printf '%p\n'; done |
    grep -vE '^/usr/local/(lib/python3[.0-9]*|share/fonts)/' | sort
}
unchanged() { files | diff ~/.files-before - && echo "readme: no file or folder is left, or gone, in /usr/local and ~/.local"; }
not() { if "$@" >/dev/null 2>&1; then echo "readme: \"$*\" succeeded" >&2; return 1; fi; }
files >~/.files-before
END
  for ((i = 1; i <= count; i++)); do
    printf 'part=%q\n' "block $i"
    if [ "$fence" = sh ]; then
      blocks --no-sudo --block "$i" README.md "$section"
    else
      blocks --no-sudo --fence "$fence" --block "$i" README.md "$section" | { grep -vE "^($other_systems) " || true; }
    fi
    printf 'part=%q\n' "the check after block $i"
    while read -r line; do printf '%s\n' "$line"; done <<<"${checks["$section $i"]}"
  done
}

# The blocks, then the checks, as root types them; for another system's, in a mount
# namespace of their own where /usr/bin and /usr/sbin hold no dpkg or apt.
run_section() {
  local command=(bash -c "$(script)")
  if [ "$fence" != sh ]; then
    # shellcheck disable=SC2016 # expanded by the namespace's shell
    command=(unshare --mount bash -euc '
      mount -t tmpfs tmpfs /mnt
      for dir in /usr/bin /usr/sbin; do
        mkdir -p "/mnt$dir/upper" "/mnt$dir/work"
        mount -t overlay overlay -o "lowerdir=$dir,upperdir=/mnt$dir/upper,workdir=/mnt$dir/work" "$dir"
        rm -f "$dir"/dpkg* "$dir"/apt*
      done
      for tool in dpkg dpkg-deb apt-get; do
        if command -v "$tool"; then echo "readme: $tool is still in reach" >&2; exit 1; fi
      done
      echo "readme: no dpkg, dpkg-deb or apt-get in reach"
      exec "$@"' - "${command[@]}")
  fi
  env -i HOME=/root LANG=C.UTF-8 TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive MONTHS_E2E_STRICT="groff-base locales libc-l10n" "${command[@]}" ||
    exit # (with its status: the section's shell has said what failed, and the shell is no cause)
  echo "readme: \"$section\" works word for word on a fresh $(this_release)"
}
step "README.md: $section" run_section
promised "README.md: $section" "works word for word"
