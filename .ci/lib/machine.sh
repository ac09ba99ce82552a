# This machine: a command run as root (as_root, become_root), the Debian packages that
# a script needs installed, the mirror that apt uses, and the overlays, containers,
# clones and work folders that the run and the jobs make here.
# shellcheck shell=bash

# Runs a command as root, or through sudo for anyone else.
as_root() { if ((EUID)); then sudo "$@"; else "$@"; fi; }

# Starts the calling script of .ci again through sudo, with ARG..., unless it runs as
# root already; CI's own variables in the environment (CI, CI_JOB_CPUS, ...) and TMPDIR go
# with it.
# shellcheck disable=SC2317 # reached where EUID is not 0
become_root() { # ARG...
  local name vars=()
  ((EUID)) || return 0
  for name in $(compgen -e | { grep -E '^(CI(_.*)?|TMPDIR)$' || true; }); do vars+=("$name=${!name}"); done
  exec sudo env "${vars[@]}" bash "$PWD/.ci/${0##*/}" "$@"
}

# Installs on this machine the Debian packages given that it lacks; for one of another
# architecture (PACKAGE:ARCH), dpkg is told of that architecture first.
install_missing() { # PACKAGE...
  local pkg missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
  done
  ((${#missing[@]})) || return 0
  for pkg in "${missing[@]}"; do
    [[ $pkg != *:* ]] || as_root dpkg --add-architecture "${pkg##*:}"
  done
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

# Mounts at DIR the overlay of the folders LOWER..., the first on top, with UPPER, which
# it makes, taking what is written there: a root that shares what it does not change.
overlay_root() { # DIR UPPER LOWER...
  local dir=$1 upper=$2 lowers
  shift 2
  lowers=$(IFS=:; echo "$*")
  as_root mkdir -p "$dir" "$upper/data" "$upper/work"
  as_root mount -t overlay overlay -o "lowerdir=$lowers,upperdir=$upper/data,workdir=$upper/work" "$dir"
}

# Runs a command as root in the root DIR, as a container is entered: a /dev, /proc and
# process tree of its own, so that nothing it starts outlives it (stopping nspawn stops
# it all) and nothing it does to users, devices or /tmp reaches this machine. Options
# before the command go to systemd-nspawn. Its standard error goes with its standard
# output, in the order they happened.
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
    "${options[@]}" "$@" 2>&1 |
    { grep --line-buffered -v '^Attempted to remove disk file system under "/run/systemd/nspawn/propagate/' || true; }
  return "${PIPESTATUS[0]}"
}

# Removes the work folder DIR, unmounting first what is mounted in it: the roots of a
# job that was stopped before it could unmount its own.
remove_work() { # DIR
  local mount
  for mount in $(findmnt -rn -o TARGET | { grep -F "$1/" || true; } | sort -r); do as_root umount -l "$mount"; done
  as_root rm -rf "$1"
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
