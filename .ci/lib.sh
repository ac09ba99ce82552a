# Helpers of the CI scripts, which source this file.
# shellcheck shell=bash

# Says that a step begins, with the time since the script began.
step() { # WHAT
  printf '=== %d:%02d %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$*"
}

# Runs a command as root, or through sudo for anyone else.
as_root() { if ((EUID)); then sudo "$@"; else "$@"; fi; }

# Starts the calling script of .ci again through sudo, with ARG..., unless it runs as
# root already.
become_root() { # ARG...
  ((EUID == 0)) || exec sudo bash "$PWD/.ci/${0##*/}" "$@"
}

# Who made the newest release of the changelog on standard input: "Name <address>".
changelog_maintainer() {
  sed -n 's/^ -- \(.*>\)  .*/\1/p' | head -n 1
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

# The architectures that months is packaged for, from cmake/architectures: the given
# columns of each, by the names of its heading line, a line each.
architectures() { # COLUMN...
  awk -v want="$*" '
    /^# cmake / { for (i = 2; i <= NF; i++) column[$i] = i - 1; next }
    /^#/ || !NF { next }
    {
      n = split(want, names, " "); line = ""
      for (i = 1; i <= n; i++) {
        if (!(names[i] in column)) { print "no column " names[i] > "/dev/stderr"; exit 1 }
        line = line (i > 1 ? " " : "") $(column[names[i]])
      }
      print line
    }' cmake/architectures
}

# The version of months that a release file holds, read from its name.
version_of() { # FILE
  basename "$1" | sed -n 's/^months-\([0-9][^-]*\)-.*/\1/p; s/^months-\([0-9][^-]*\)\.tar\..*/\1/p'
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

# The end-to-end table ran in LOG and passed, with no case skipped but those whose reason
# matches the extended regular expression ALLOWED, if given: its own summary line, not
# another test's, says so.
table_passed() { # LOG [ALLOWED]
  local summary skips
  summary=$(grep -E '^months_e2e: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$1") ||
    { echo "$1: the end-to-end table did not run" >&2; return 1; }
  skips=$(grep -E '^skip  ' "$1" | grep -vE "${2:-^$}" || true)
  if [[ ! $summary =~ \ 0\ failed, ]] || [ -n "$skips" ]; then
    [ -z "$skips" ] || echo "$skips" >&2
    echo "$1: the end-to-end table did not pass whole: $summary" >&2
    return 1
  fi
  echo "$1: $summary"
}

# The end-to-end table ran whole in the build at DIR, as it must in a native build on
# this machine, which has all that its cases need: a case skipped, or the table left
# out, would pass unseen in ctest's count.
table_ran_whole() { # BUILD_DIR
  table_passed "$1/Testing/Temporary/LastTest.log"
}

# The Debian releases that CI builds and checks months on, in fresh roots.
# shellcheck disable=SC2034 # read by the scripts that source this file
CI_RELEASES=(bookworm trixie)
# The disk space, in GiB, that the CI of one release takes at its peak, with room to
# spare; checked before a run starts.
# shellcheck disable=SC2034 # read by the scripts that source this file
CI_GIB_PER_RELEASE=8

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

# The Debian mirror that this machine's apt uses.
debian_mirror() {
  local mirror
  mirror=$(apt-cache policy | sed -n 's|^ *[0-9]* \(https\?://[^ ]*/debian\) [a-z]*/main .*|\1|p' | head -n 1)
  [ -n "$mirror" ] || { echo "no Debian mirror in apt's sources" >&2; return 1; }
  echo "$mirror"
}

# A fresh minimal root of the Debian release CODENAME in DIR, as on a new machine:
# mmdebstrap's minbase from the mirror that this machine's apt already uses, with empty
# package lists, localhost named (sudo -h localhost asks for it) and /etc/mtab (fuse
# records its mounts there).
make_root() { # CODENAME DIR
  local mirror
  mirror=$(debian_mirror)
  as_root mmdebstrap --quiet --variant=minbase "$1" "$2" "$mirror"
  as_root rm -rf "$2"/var/lib/apt/lists/*
  printf '127.0.0.1 localhost\n::1 localhost\n' | as_root tee "$2/etc/hosts" >/dev/null
  [ -e "$2/etc/mtab" ] || as_root ln -s ../proc/self/mounts "$2/etc/mtab"
  # The root lasts one run: dpkg need not wait for each file to reach the disk.
  echo force-unsafe-io | as_root tee "$2/etc/dpkg/dpkg.cfg.d/ci-unsafe-io" >/dev/null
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
    2> >(grep -v '^Attempted to remove disk file system under "/run/systemd/nspawn/propagate/' >&2)
}

# rpmbuild -ta on the source release TARBALL, in TOPDIR, with Debian's rpmbuild, whose
# database knows none of the build requirements, set up as an RPM distribution's build
# system is: it names the packager (the release's maintainer), its find-debuginfo
# leaves the program stripped (Debian's rpm only drops debugging information), and
# brp-compress runs (Debian's has bash's read -d under /bin/sh). The build tree is
# kept, for rpm_build_dir.
rpmbuild_ta() { # TARBALL TOPDIR
  local maintainer
  maintainer=$(tar -xJOf "$1" --wildcards '*/packaging/changelog' | changelog_maintainer)
  rpmbuild -ta --noclean --nodeps --define "_topdir $2" --define "packager $maintainer" \
    --define '__brp_compress bash %{_rpmconfigdir}/brp-compress %{?_prefix}' \
    --define '__brp_strip find %{buildroot} -type f -name months -exec %{__strip} {} +' \
    "$1"
}

# The CMake build folder of the rpmbuild run in TOPDIR.
rpm_build_dir() { # TOPDIR
  local cache
  cache=$(find "$1/BUILD" -name CMakeCache.txt -print -quit)
  dirname "$cache"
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

# A fresh minimal root of the Debian release CODENAME in DIR: a copy of CI_BASE_ROOT,
# the one that .ci/machine makes for each run, where it is set; else a new one.
fresh_root() { # CODENAME DIR
  if [ -n "${CI_BASE_ROOT:-}" ]; then
    as_root cp -a "$CI_BASE_ROOT" "$2"
  else
    make_root "$1" "$2"
  fi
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
Maintainer: $(changelog_maintainer <../packaging/changelog)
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
    # The table against the installed program; its install case and the manual page's
    # need a build tree, and are skipped.
    printf 'Tests: end-to-end\nDepends: @, g++, python3, locales, libc-l10n\n' >tests/control
    cat >tests/end-to-end <<'END'
#!/bin/sh
set -e
g++ -std=c++20 -O2 -o "$AUTOPKGTEST_TMP/fail_syscall" tests/fixture/fail_syscall.cpp
python3 tests/months_e2e.py --expected tests/months.expected \
  --fixture "$AUTOPKGTEST_TMP/fail_syscall" -- /usr/bin/months
END
    chmod +x tests/end-to-end
  )
  echo "$2/$name"
}

# Commits in the clone DIR a next release on top of its newest, as a maintainer would
# make it: the next patch version, by the same maintainer, dated now.
commit_next_release() { # DIR
  local changelog=$1/packaging/changelog version next
  version=$(sed -n '1s/^months (\([^)]*\)).*/\1/p' "$changelog")
  next=${version%.*}.$((${version##*.} + 1))
  {
    printf 'months (%s) unstable; urgency=medium\n\n  * The next release, as CI tries it.\n\n' "$next"
    printf ' -- %s  %s\n\n' "$(changelog_maintainer <"$changelog")" "$(LC_ALL=C date -R)"
    cat "$changelog"
  } >"$changelog.next"
  mv "$changelog.next" "$changelog"
  git -C "$1" -c user.name=CI -c user.email=ci@localhost commit -q -am "Release $next"
}

# The commit of the release before the newest of packaging/changelog: the parent of the
# commit that added the newest entry. Nothing where the changelog has one release.
previous_release_commit() {
  local version added
  version=$(sed -n '1s/^months (\([^)]*\)).*/\1/p' packaging/changelog)
  grep -q '^months (' <(sed 1d packaging/changelog) || return 0
  added=$(git log --format=%H -S"months ($version)" -- packaging/changelog | tail -n 1)
  git rev-parse "$added^"
}
