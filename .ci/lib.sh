# Helpers of the CI scripts, which source this file.
# shellcheck shell=bash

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

# The end-to-end table ran whole in the build at DIR, as it must in a native build on
# this machine, which has all that its cases need: a case skipped, or the table left
# out, would pass unseen in ctest's count.
table_ran_whole() { # BUILD_DIR
  local log=$1/Testing/Temporary/LastTest.log summary
  summary=$(grep -E '^[0-9]+ passed, 0 failed, 0 skipped$' "$log") || {
    grep -E '^skip  ' "$log" >&2 || true
    echo "$1: the end-to-end table did not run whole" >&2
    return 1
  }
  echo "$1: the end-to-end table ran whole: $summary"
}

# The Debian releases that CI builds and checks months on, in fresh roots.
# shellcheck disable=SC2034 # read by the scripts that source this file
CI_RELEASES=(bookworm trixie)

# Installs on this machine the Debian packages given that it lacks.
install_missing() { # PACKAGE...
  local pkg missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
  done
  ((${#missing[@]})) || return 0
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# A fresh minimal root of the Debian release CODENAME in DIR, as on a new machine:
# mmdebstrap's minbase from the mirror that this machine's apt already uses, with empty
# package lists, localhost named (sudo -h localhost asks for it) and /etc/mtab (fuse
# records its mounts there).
make_root() { # CODENAME DIR
  local mirror
  mirror=$(apt-cache policy | sed -n 's|^ *[0-9]* \(https\?://[^ ]*/debian\) [a-z]*/main .*|\1|p' | head -n 1)
  [ -n "$mirror" ] || { echo "no Debian mirror in apt's sources" >&2; return 1; }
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
  local dir=$1 options=()
  shift
  while (($#)) && [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  # On leaving, nspawn refuses to remove its propagation folder where /run is no tmpfs,
  # and says so: nothing of the run's.
  as_root systemd-nspawn --quiet --directory="$dir" --register=no --keep-unit --as-pid2 \
    --console=pipe "${options[@]}" "$@" \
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
# owner is for repositories of strangers, not for this one.
clone_into() { # DIR
  GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0='*' \
    git clone -q "$PWD" "$1"
}
