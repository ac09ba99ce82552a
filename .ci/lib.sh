# Helpers of the CI scripts, which source this file.
# shellcheck shell=bash

# A command that fails names itself, its script and its line: under set -e, a test
# such as [ ... ] that fails has no message of its own. Only where set -e holds: in a
# command substitution it does not, and a grep that finds nothing there is no failure.
set -E
# shellcheck disable=SC2154 # set in the trap itself
trap 'ci_status=$?; [[ $- != *e* ]] || echo "${BASH_SOURCE[0]:-$0}: line $LINENO: \"$BASH_COMMAND\" failed (status $ci_status)" >&2' ERR

# Says that a step begins, with the time since the script began.
step() { # WHAT
  printf '=== %d:%02d %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$*"
}

# Runs a command as root, or through sudo for anyone else.
as_root() { if ((EUID)); then sudo "$@"; else "$@"; fi; }

# Starts the calling script of .ci again through sudo, with ARG..., unless it runs as
# root already; CI's own variables in the environment (CI, CI_SLOTS, ...) and TMPDIR go
# with it.
become_root() { # ARG...
  local name vars=()
  ((EUID)) || return 0
  for name in $(compgen -e | grep -E '^(CI(_.*)?|TMPDIR)$'); do vars+=("$name=${!name}"); done
  exec sudo env "${vars[@]}" bash "$PWD/.ci/${0##*/}" "$@"
}

# A fact of the newest release of packaging/changelog, or of FILE, as CMake's reader
# of it gives it: version, maintainer, epoch, date or distribution.
changelog() { # FIELD [FILE]
  cmake -DCHANGELOG="${2:-packaging/changelog}" -DFIELD="$1" -P cmake/changelog.cmake
}

# The release files that the workflows have made: each has its SHA-256 beside it.
release_files() { # BUILD_DIR...
  local dir sum
  for dir in "$@"; do
    for sum in "$dir"/*.sha256; do
      [ -e "$sum" ] && echo "${sum%.sha256}"
    done
  done
  return 0
}

# The Debian release that a script works for: CI_RELEASE where set, else this machine's.
this_release() {
  if [ -n "${CI_RELEASE:-}" ]; then echo "$CI_RELEASE"; else (. /etc/os-release && echo "$VERSION_CODENAME"); fi
}

# Every architecture that months is packaged for, from cmake/architectures: the given
# columns of each, by the names that its first line gives them, then "here" where the
# Debian release (this_release) carries it, else "elsewhere"; a line each.
architecture_lines() { # COLUMN...
  local release
  release=$(this_release)
  awk -v want="$*" -v release="$release" '
    /^#/ || !NF { next }
    !heading { heading = 1; for (i = 1; i <= NF; i++) column[$i] = i; next }
    {
      n = split(want, names, " "); line = ""
      for (i = 1; i <= n; i++) {
        if (!(names[i] in column)) { print "cmake/architectures: no column " names[i] > "/dev/stderr"; exit 1 }
        line = line $(column[names[i]]) " "
      }
      print line (index("," $(column["releases"]) ",", "," release ",") ? "here" : "elsewhere")
    }' cmake/architectures
}

# The architectures of cmake/architectures that this machine's Debian release carries:
# the given columns of each, a line each.
architectures() { # COLUMN...
  local lines
  lines=$(architecture_lines "$@")
  sed -n 's/ here$//p' <<<"$lines"
}

# Checks FILE against FILE.sha256 beside it, as a user would, with GNU's sha256sum and
# with Perl's shasum, which is stricter about the form of the line; and the line is
# exactly "<64 hex digits>  <the bare file name>".
checksum_holds() { # FILE
  local name line
  name=$(basename "$1")
  line=$(cat "$1.sha256")
  [[ $line =~ ^[0-9a-f]{64}\ \ ([^/]+)$ && ${BASH_REMATCH[1]} == "$name" &&
    $(wc -l <"$1.sha256") == 1 ]] || {
    echo "$1.sha256: not one line of 64 hex digits, two spaces and \"$name\"" >&2
    return 1
  }
  (cd "$(dirname "$1")" && sha256sum --quiet --strict -c "$name.sha256" &&
    shasum -a 256 --strict -c "$name.sha256" >/dev/null) ||
    { echo "$1.sha256: the checksum does not hold" >&2; return 1; }
}

# rpmlint with the settings of packaging/rpmlint.toml, which lists every finding that
# is accepted: any other, warnings included, fails.
rpmlint_clean() { # FILE...
  rpmlint --strict -c packaging/rpmlint.toml "$@" || { echo "rpmlint: $* not clean" >&2; return 1; }
  echo "rpmlint: $* clean"
}

# The ```sh blocks of the section HEADING of the Markdown FILE, as they stand; with
# --no-sudo, with sudo dropped, as a root shell types them.
blocks() { # [--no-sudo] FILE HEADING
  local sudo=keep
  [ "$1" != --no-sudo ] || { sudo=drop; shift; }
  awk -v want="$2" -v sudo="$sudo" -v file="$1" '
    in_block && /^```/ { in_block = 0; next }
    in_block {
      if (sudo == "drop") { sub(/^sudo /, ""); gsub(/&& sudo /, "\\&\\& "); gsub(/; sudo /, "; ") }
      print; next
    }
    /^#+ / { heading = $0; sub(/^#+ /, "", heading); in_section = heading == want; found += in_section; next }
    in_section && /^```sh$/ { in_block = 1; blocks++ }
    END {
      if (!found) { print file ": no section \"" want "\"" > "/dev/stderr"; exit 1 }
      if (!blocks) { print file ": section \"" want "\" has no sh block" > "/dev/stderr"; exit 1 }
    }' "$1"
}

# The end-to-end table ran in the last tests of each BUILD_DIR, in its strict mode, and
# passed cases: read from its own last line in ctest's log, so that a run that is not
# strict, or that finds nothing to run, fails CI rather than passing it.
strict_tables() { # BUILD_DIR...
  local dir summary
  for dir in "$@"; do
    summary=$(grep -h '^months_e2e: ' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null | tail -n 1 || true)
    [[ $summary =~ ^months_e2e:\ [1-9][0-9]*\ passed,\ 0\ failed,\ [0-9]+\ skipped,\ strict$ ]] || {
      echo "$dir: the end-to-end table did not pass cases in its strict mode: ${summary:-it did not run}" >&2
      return 1
    }
    echo "$dir: $summary"
  done
}

# The Debian releases that CI builds and checks months on, in fresh roots.
# shellcheck disable=SC2034 # read by the scripts that source this file
CI_RELEASES=(bookworm trixie)
# The release whose own tools give the facts of cmake/architectures, as its header
# says: .ci/check-packages checks them there, and must be able to.
# shellcheck disable=SC2034 # read by the scripts that source this file
TABLE_RELEASE=trixie
# The disk space, in GiB, that the CI of one release takes at its peak, with room to
# spare; checked before a run starts.
# shellcheck disable=SC2034 # read by the scripts that source this file
CI_GIB_PER_RELEASE=8

# The sections of README.md that hold ```sh blocks, which .ci/readme follows word for
# word: a line each, its job's name (the heading in lower case, a "-" for each run of
# other characters) and its heading.
readme_sections() {
  awk '/^#+ / { heading = $0; sub(/^#+ /, "", heading) }
    /^```sh$/ && heading != "" && !(heading in seen) {
      seen[heading] = 1; name = tolower(heading); gsub(/[^a-z0-9]+/, "-", name)
      print name "\t" heading }' README.md
}

# Every job of a whole run of CI, a line each, named by its release: for each release
# of CI_RELEASES, each architecture of cmake/architectures that it carries, and
# Windows (their release files built once, checked, and built again for
# reproducibility); the source release built as distributions build it, with nothing
# but its build requirements; and each section of README.md; on the oldest release,
# the next release made by its maintainer and the upgrade to it; on the newest, once a
# run, what does not depend on the release: the tests of those who change the code,
# and the hosted workflow checked offline.
ci_jobs() {
  local release arch name
  for release in "${CI_RELEASES[@]}"; do
    for arch in $(CI_RELEASE=$release architectures debian) windows; do echo "$release/$arch"; done
    echo "$release/source"
    readme_sections | while IFS=$'\t' read -r name _; do echo "$release/readme/$name"; done
  done
  echo "${CI_RELEASES[0]}/release"
  echo "${CI_RELEASES[-1]}/tests"
  echo "${CI_RELEASES[-1]}/github-actions"
}

# The Debian packages that the jobs given, without their release, need: those of each
# line of .ci/packages whose pattern matches the job, where an architecture's job is
# matched as ARCH, and as native on this machine's own architecture; and the cross
# compiler of another architecture. Sorted, once each.
job_packages() { # JOB...
  local job arch native triplet names pattern patterns packages
  native=$(dpkg --print-architecture)
  for job in "$@"; do
    names=("$job")
    triplet=$(architectures debian triplet | awk -v arch="$job" '$1 == arch { print $2 }')
    if [ -n "$triplet" ]; then
      names=(ARCH)
      [ "$job" != "$native" ] || names+=(native)
      [ "$job" = "$native" ] || echo "g++-${triplet//_/-}"
    fi
    while read -r patterns packages; do
      for pattern in ${patterns//|/ }; do
        for name in "${names[@]}"; do
          # shellcheck disable=SC2053,SC2086 # a pattern; package names
          if [[ $name == $pattern ]]; then printf '%s\n' $packages; continue 3; fi
        done
      done
    done < <(sed 's/#.*//; /^ *$/d' .ci/packages)
  done | sort -u
}

# Mounts at DIR the overlay of the folders LOWER..., the first on top, with UPPER, which
# it makes, taking what is written there: a root that shares what it does not change.
overlay_root() { # DIR UPPER LOWER...
  local dir=$1 upper=$2 lowers
  shift 2
  lowers=$(IFS=:; echo "$*")
  as_root mkdir -p "$dir" "$upper/data" "$upper/work"
  as_root mount -t overlay overlay -o "lowerdir=$lowers,upperdir=$upper/data,workdir=$upper/work" "$dir"
}

# Installs on this machine the Debian packages given that it lacks.
install_missing() { # PACKAGE...
  local pkg missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
  done
  ((${#missing[@]})) || return 0
  echo "installing ${#missing[@]} packages: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# The Debian mirror that this machine's apt uses, or nothing where it uses none, as on
# Ubuntu: mmdebstrap and piuparts then choose their own.
debian_mirror() {
  apt-cache policy | sed -n 's|^ *[0-9]* \(https\?://[^ ]*/debian\) [a-z]*/main .*|\1|p' | head -n 1
}

# A fresh minimal root of the Debian release CODENAME in DIR, as on a new machine:
# mmdebstrap's minbase from the mirror that this machine's apt already uses, with empty
# package lists, localhost named (sudo -h localhost asks for it), /etc/mtab (fuse
# records its mounts there), and the certificate authorities that this machine's
# administrator added (a proxy's, say), which ca-certificates trusts once installed.
make_root() { # CODENAME DIR
  local mirror
  mirror=$(debian_mirror)
  as_root mmdebstrap --quiet --variant=minbase "$1" "$2" ${mirror:+"$mirror"}
  as_root rm -rf "$2"/var/lib/apt/lists/*
  printf '127.0.0.1 localhost\n::1 localhost\n' | as_root tee "$2/etc/hosts" >/dev/null
  [ -e "$2/etc/mtab" ] || as_root ln -s ../proc/self/mounts "$2/etc/mtab"
  as_root cp -r /usr/local/share/ca-certificates/. "$2/usr/local/share/ca-certificates/" 2>/dev/null || true
  # The root lasts one run: dpkg need not wait for each file to reach the disk.
  echo force-unsafe-io | as_root tee "$2/etc/dpkg/dpkg.cfg.d/ci-unsafe-io" >/dev/null
}

# Removes the work folder DIR, unmounting first what is mounted in it: the roots of a
# job that was stopped before it could unmount its own.
remove_work() { # DIR
  local mount
  for mount in $(findmnt -rn -o TARGET | grep -F "$1/" | sort -r); do as_root umount -l "$mount"; done
  as_root rm -rf "$1"
}

# The option that gives piuparts a fresh minimal root of this Debian release: the job's
# own (CI_BASE_ROOT), where CI gives it one; else a new one, made as a tarball in DIR.
piuparts_root() { # DIR
  local mirror
  if [ -n "${CI_BASE_ROOT:-}" ]; then
    echo "--existing-chroot=$CI_BASE_ROOT"
    return
  fi
  mirror=$(debian_mirror)
  mmdebstrap --quiet --variant=minbase "$(this_release)" "$1/piuparts.tar.gz" ${mirror:+"$mirror"} >"$1/root.log" 2>&1 ||
    { cat "$1/root.log" >&2; return 1; }
  echo "--basetgz=$1/piuparts.tar.gz"
}

# piuparts' LOG shows that it tested an upgrade, and that of months from version FROM
# to version TO, in dpkg's own words, and FROM is not TO: an archive that held the
# newest release instead of the one before would have piuparts "upgrade" a release to
# itself.
piuparts_upgraded() { # LOG FROM TO
  grep -q 'INFO: PASS: Installation, upgrade and purging tests' "$1" ||
    { echo "piuparts: it did not test the upgrade from $2" >&2; return 1; }
  [ "$2" != "$3" ] || { echo "piuparts: an upgrade from $2 to itself is no upgrade" >&2; return 1; }
  grep -qF "Unpacking months ($3) over ($2)" "$1" ||
    { echo "piuparts: its log shows no upgrade of months from $2 to $3" >&2; return 1; }
  echo "piuparts: months $2 installed, upgraded to $3 and purged"
}

# Runs a command as root in the root DIR, as a container is entered: a /dev, /proc and
# process tree of its own, so that nothing it starts outlives it and nothing it does
# to users, devices or /tmp reaches this machine. Options before the command go to
# systemd-nspawn.
in_root() { # DIR [NSPAWN_OPTION...] -- COMMAND...
  local dir=$1 options=() host
  shift
  host=$(basename "$dir")
  # sudo looks the host name up.
  grep -qw "$host" "$dir/etc/hosts" || echo "127.0.1.1 $host" | as_root tee -a "$dir/etc/hosts" >/dev/null
  while (($#)) && [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  # Each container has a machine name of its own: nspawn 257 makes a folder by that name
  # for each, and refuses a second one while the first runs. The host name stays the
  # folder's name, as nspawn would make it.
  # On leaving, nspawn refuses to remove its propagation folder where /run is no tmpfs,
  # and says so: nothing of the run's.
  as_root systemd-nspawn --quiet --directory="$dir" --register=no --keep-unit --as-pid2 \
    --console=pipe --machine="months-$BASHPID-$RANDOM" --hostname="$host" \
    "${options[@]}" "$@" \
    2> >(grep -v '^Attempted to remove disk file system under "/run/systemd/nspawn/propagate/' >&2 || true)
}

# rpmbuild -ta on the source release TARBALL, in TOPDIR, with Debian's rpmbuild, whose
# database knows none of the build requirements, set up as an RPM distribution's build
# system is: it names the packager (the release's maintainer), its find-debuginfo
# leaves the program stripped (Debian's rpm only drops debugging information), and
# brp-compress runs (Debian's has bash's read -d under /bin/sh). The build tree stays,
# with its tests' log (rpm 4.20 removes it by default).
rpmbuild_ta() { # TARBALL TOPDIR
  local maintainer
  mkdir -p "$2"
  tar -xJf "$1" -C "$2" --strip-components=1 --wildcards '*/packaging/changelog' '*/cmake/changelog.cmake'
  maintainer=$(cd "$2" && changelog maintainer)
  rm -r "$2/packaging" "$2/cmake"
  rpmbuild -ta --nodeps --noclean --define "_topdir $2" --define "packager $maintainer" \
    --define '__brp_compress bash %{_rpmconfigdir}/brp-compress %{?_prefix}' \
    --define '__brp_strip find %{buildroot} -type f -name months -exec %{__strip} {} +' \
    "$1"
}

# A distribution's build log: every compile line carries the distribution's flags, and
# none of ours that would override them: no -Werror of ours, which a newer compiler's
# new warning would turn into a failed build, and no optimisation level but theirs.
distribution_flags() { # LOG FLAGS
  python3 - "$@" <<'EOF'
import re, shlex, sys
log, want = open(sys.argv[1], errors="replace").read(), sys.argv[2].split()
lines = [l for l in log.splitlines() if re.search(r" -c \S+\.cpp$", l)]
if not lines:
    sys.exit(f"{sys.argv[1]}: no compile line")
for line in lines:
    words = shlex.split(line.split("&& ")[-1])
    bad = [w for w in words if w.startswith("-Werror") and w not in want]
    bad += [f"{len(levels)} optimisation levels {levels}"
            for levels in [[w for w in words if w.startswith("-O")]] if len(levels) != 1]
    bad += [f"no {w}" for w in want if w not in words]
    if bad:
        sys.exit(f"{', '.join(bad)} on: {line}")
print(f"{len(lines)} compile lines carry the distribution's flags, no -Werror, one -O")
EOF
}

# Clones this commit's repository into DIR, whoever owns either: git's check of the
# owner is for repositories of strangers, not for this one. safe.directory counts only
# in a protected configuration, such as the global one, which reaches every git that
# the clone starts (the variables of -c reach no upload-pack in git 2.39). The clone
# shares no file with the checkout: a clone given to another user would take the
# checkout's files with it.
clone_into() { # DIR
  GIT_CONFIG_GLOBAL=$PWD/.ci/gitconfig git clone -q --no-hardlinks "$PWD" "$1"
}

# A folder for a run's roots and builds, which take gigabytes: in $TMPDIR where the user
# set it, else in /var/tmp, which is on disk where /tmp may be a small tmpfs. Stops, in
# one line, where that file system has less than GIB gibibytes free.
work_dir() { # GIB
  local base=${TMPDIR:-/var/tmp} free
  free=$(df -P -k "$base" | awk 'NR == 2 { print int($4 / 1048576) }')
  if ((free < $1)); then
    echo "${0##*/}: needs $1 GiB free in $base, which has $free GiB: free some, or set TMPDIR to a folder with more" >&2
    return 1
  fi
  mktemp -d "$base/months-ci.XXXXXX"
}

# Unpacks the source release TARBALL in DIR, beside it the orig tarball that dpkg-source
# wants, and writes into the unpacked tree a minimal debhelper packaging, debian/, as a
# Debian packager would (Debian asks upstreams not to ship one): dh with the cmake build
# system, Build-Depends with what the tests need marked <!nocheck>, every release of
# the changelog as a first Debian revision, and, for autopkgtest, the end-to-end table
# against the installed /usr/bin/months. Prints the unpacked tree's path.
debian_tree() { # TARBALL DIR
  local name summary description
  name=$(basename "$1" .tar.xz)
  tar -xJf "$1" -C "$2"
  ln -s "$(realpath "$1")" "$2/${name/#months-/months_}.orig.tar.xz"
  mkdir -p "$2/$name/debian/source" "$2/$name/debian/tests"
  (
    cd "$2/$name/debian" || exit
    echo '3.0 (quilt)' >source/format
    cp ../packaging/copyright copyright
    # The summary and the description, as the release's RPM recipe gives them.
    summary=$(sed -n 's/^Summary: *//p' ../packaging/months.spec)
    description=$(sed -n '/^%description$/,/^$/{/^%description$/d;/^$/d;s/^/ /;p}' ../packaging/months.spec)
    sed -E '/^months \(/s/\(([^)]*)\)/(\1-1)/' ../packaging/changelog >changelog
    cat >control <<END
Source: months
Section: utils
Priority: optional
Maintainer: $(cd .. && changelog maintainer)
Build-Depends: debhelper-compat (= 13), cmake (>= 3.25),
 libgtest-dev <!nocheck>, python3 <!nocheck>, groff-base <!nocheck>,
 locales <!nocheck>, libc-l10n <!nocheck>
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: months
Architecture: any
Depends: \${shlibs:Depends}, \${misc:Depends}
Description: $summary
$description
END
    # debhelper does not turn the tests off for nocheck, and they need GoogleTest.
    cat >rules <<'END'
#!/usr/bin/make -f
export DEB_BUILD_MAINT_OPTIONS = hardening=+all
%:
	dh $@ --buildsystem=cmake

override_dh_auto_configure:
	dh_auto_configure -- $(if $(filter nocheck,$(DEB_BUILD_OPTIONS)),-DBUILD_TESTING=OFF)
END
    chmod +x rules
    # The table against the installed program, which has no build tree to install.
    printf 'Tests: end-to-end\nDepends: @, g++, python3, locales, libc-l10n\n' >tests/control
    cat >tests/end-to-end <<'END'
#!/bin/sh
set -e
g++ -std=c++20 -O2 -o "$AUTOPKGTEST_TMP/fail_syscall" tests/fixture/fail_syscall.cpp
g++ -std=c++20 -O2 -o "$AUTOPKGTEST_TMP/locale_probe" tests/fixture/locale_probe.cpp
python3 tests/months_e2e.py --expected tests/months.expected --installed \
  --fixture "$AUTOPKGTEST_TMP/fail_syscall" --locale-probe "$AUTOPKGTEST_TMP/locale_probe" \
  -- /usr/bin/months
END
    chmod +x tests/end-to-end
  )
  echo "$2/$name"
}

# The commit of the release before the newest of packaging/changelog, which the
# changelog's reader names (previous): the parent of the commit that added the newest
# entry, which must hold that release as its newest. Nothing where the changelog has
# one release; where it has one before and no commit holds it, a stop.
previous_release_commit() {
  local previous newest commit added="" file status=0
  previous=$(changelog previous)
  [ -n "$previous" ] || return 0
  newest=$(changelog version)
  file=$(mktemp)
  for commit in $(git log --format=%H -- packaging/changelog); do
    git show "$commit:packaging/changelog" >"$file"
    [ "$(changelog version "$file" 2>/dev/null)" = "$newest" ] || break
    added=$commit
  done
  if [ -n "$added" ] && git show "$added^:packaging/changelog" >"$file" 2>/dev/null &&
    [ "$(changelog version "$file" 2>/dev/null)" = "$previous" ]; then
    git rev-parse "$added^"
  else
    echo "packaging/changelog: no commit holds release $previous, the one before $newest" >&2
    status=1
  fi
  rm -f "$file"
  return "$status"
}
