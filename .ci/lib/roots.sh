# The roots that the jobs run in: each made by mmdebstrap from its suites (make_root),
# kept between runs under the key of all that it is made from (root_key, keep_root),
# what tells whether a root is as it was made (root_listing, root_digest), and the
# check of a release's line of the table against its archive (check_carried). The
# text of root_suites, make_root and debian_mirror (.ci/lib/machine.sh) is part of
# that key: a change to it makes every kept root anew.
# shellcheck shell=bash

# The suites that a root of the Debian release CODENAME is made from, "URL SUITE" a line
# each: of the mirror that this machine's apt uses; where it uses none, as on Ubuntu,
# the ones that mmdebstrap would choose itself.
root_suites() { # CODENAME
  local mirror
  mirror=$(debian_mirror)
  if [ -n "$mirror" ]; then
    echo "$mirror $1"
  else
    printf '%s\n' "http://deb.debian.org/debian $1" "http://deb.debian.org/debian $1-updates" \
      "http://security.debian.org/debian-security $1-security"
  fi
}

# A fresh root of the Debian release CODENAME in DIR, made by mmdebstrap from its suites
# (root_suites): minbase, and the PACKAGEs, which keep their package lists and leave out
# documentation, manual pages and translations but the C library's, whose French the
# tests read, with the user that reprotest's second build runs as (reproducible); with
# none, the bare minimal root with empty package lists, as on a new machine. dpkg need
# not wait for each file to reach the disk, and apt keeps no copy of what it installs.
# Then localhost named (sudo looks host names up), /etc/mtab (fuse records its
# mounts there), and the certificate authorities that this machine's administrator
# added (a proxy's, say), which ca-certificates trusts once installed. With
# SOURCE_DATE_EPOCH, as keep_root sets it, the same suites make the same files.
make_root() { # CODENAME DIR [PACKAGE...]
  local codename=$1 dir=$2 suites url suite options=()
  shift 2
  if (($#)); then
    # shellcheck disable=SC2016 # the hook's own
    options=(--include="$(IFS=,; echo "$*")" --skip=cleanup/apt/lists
      --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*'
      --dpkgopt='path-exclude=/usr/share/info/*' --dpkgopt='path-exclude=/usr/share/locale/*'
      --dpkgopt='path-include=/usr/share/locale/*/LC_MESSAGES/libc.mo'
      --customize-hook='chroot "$1" useradd --system --user-group --no-create-home reprotest-builder')
  fi
  suites=$(root_suites "$codename")
  while read -r url suite; do options+=("deb $url $suite main"); done <<<"$suites"
  as_root env ${SOURCE_DATE_EPOCH:+SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH"} \
    mmdebstrap --quiet --variant=minbase --dpkgopt=force-unsafe-io "$codename" "$dir" "${options[@]}"
  echo 'APT::Keep-Downloaded-Packages "false";' | as_root tee "$dir/etc/apt/apt.conf.d/ci-keep-no-packages" >/dev/null
  printf '127.0.0.1 localhost\n::1 localhost\n' | as_root tee "$dir/etc/hosts" >/dev/null
  [ -e "$dir/etc/mtab" ] || as_root ln -s ../proc/self/mounts "$dir/etc/mtab"
  as_root cp -r /usr/local/share/ca-certificates/. "$dir/usr/local/share/ca-certificates/" 2>/dev/null || true
}

# The key of the root NAME of the Debian release CODENAME: all that it is made from, a
# line each, the first word saying what. Its release; its line of .ci/jobs; the code
# that makes it (root_suites, make_root and debian_mirror, hashed, and mmdebstrap's
# version); the certificate authorities that make_root copies; and, for each of its
# suites, the date and digest of the Release file that the mirror serves now. A root
# kept under another key is made anew.
root_key() { # CODENAME NAME
  local codename=$1 line code suites url suite release date digest
  line=$(table root | awk -v name="$2" '$1 == name')
  [ -n "$line" ] || { echo "root_key: .ci/jobs has no root $2" >&2; return 1; }
  code=$( (declare -f root_suites make_root debian_mirror; mmdebstrap --version) | sha256sum)
  echo "release $codename"
  echo "line root $line"
  echo "code ${code:0:16}, with $(mmdebstrap --version)"
  code=$(if [ -d /usr/local/share/ca-certificates ]; then
    cd /usr/local/share/ca-certificates && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum
  fi | sha256sum)
  echo "certificates ${code:0:16}"
  suites=$(root_suites "$codename")
  release=$(mktemp)
  while read -r url suite; do
    /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "$url/dists/$suite/InRelease" "$release" >/dev/null
    date=$(sed -n 's/^Date: //p' "$release")
    digest=$(sha256sum <"$release")
    echo "suite $url $suite: Release of $date, ${digest:0:16}"
  done <<<"$suites"
  rm -f "$release"
}

# The Debian release CODENAME's line of the table .ci/jobs against its archive, as the
# mirror of its roots serves it: each architecture of cmake/architectures that the
# line names is one that the archive's first suite carries, and each that it does not
# name is none; and it names no other. Checked where its roots are made or kept, before any job stands on
# them: a line that names one too many would fail only that job, late.
check_carried() { # CODENAME
  local codename=$1 url suite release archive name where
  read -r url suite < <(root_suites "$codename")
  release=$(mktemp)
  /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "$url/dists/$suite/InRelease" "$release" >/dev/null
  archive=$(sed -n 's/^Architectures: //p' "$release")
  rm -f "$release"
  [ -n "$archive" ] || { echo "$url/dists/$suite/InRelease names no architectures" >&2; return 1; }
  for name in $(carried "$codename"); do
    CI_RELEASE=$codename architecture_lines debian | grep -q "^$name " ||
      { echo ".ci/jobs: the line of release $codename names $name, which cmake/architectures has no line for" >&2; return 1; }
  done
  while read -r name where; do
    if [[ " $archive " == *" $name "* ]]; then
      [ "$where" = here ] ||
        { echo ".ci/jobs: the line of release $codename does not name $name, which its archive carries: $archive" >&2; return 1; }
    else
      [ "$where" = elsewhere ] ||
        { echo ".ci/jobs: the line of release $codename names $name, which its archive does not carry: $archive" >&2; return 1; }
    fi
  done < <(CI_RELEASE=$codename architecture_lines debian)
  echo "the line of release $codename names the architectures that its archive carries: $(carried "$codename")"
}

# The time that a root under the key KEY (root_key) is made at, for what mmdebstrap
# dates, such as /etc/shadow's last change: its first suite's Release's, in seconds
# since 1970, so that the same suites make the same files.
root_epoch() { # KEY
  local date
  date=$(sed -n 's/^suite .*: Release of \(.*\), [0-9a-f]*$/\1/p' "$1" | head -n 1)
  date -d "$date" +%s
}

# Every file of the root DIR, a line each, sorted by name: its kind, mode, owner,
# group, size, what a link points to, a device's numbers and a file's SHA-256. Not its
# time (see .ci/roots.sh), nor a folder's size, which is the file system's: a folder
# that once held more, or one unpacked from a tarball, takes another.
root_listing() { # DIR
  (
    # shellcheck disable=SC2164 # its callers run under set -e, which stops at a failed cd
    cd "$1"
    find . -type d -printf '%p %y %m %U %G\n'
    find . ! -type d -printf '%p %y %m %U %G %s %l\n'
    find . \( -type c -o -type b \) -exec stat -c '%n device %t:%T' {} +
    find . -type f -exec sha256sum {} + | awk '{ print $2, "sha256", $1 }'
  ) | LC_ALL=C sort
}

# What a root holds, as a digest of every file's kind, mode, owner, size, time and
# name: one written after it was made no longer has the digest it was made with.
root_digest() { # DIR
  local digest
  digest=$(cd "$1" && find . -printf '%y %m %U %G %s %T@ %p %l\n' | LC_ALL=C sort | sha256sum)
  echo "${digest:0:16}"
}

# The root NAME of CODENAME kept in FOLDER/CODENAME-NAME/root, under KEY, a file that
# root_key wrote: where the one kept there has that key, it is used as it is;
# otherwise it is made, aside, and takes the place of the one before only once whole,
# so that a root half made, failed or stopped is never used, nor one written since it
# was made (root_digest). Says last whether it was kept, or made and why: WHY, or that
# it was written. One run at a time uses FOLDER (.ci/run holds its lock). Where
# CI_ROOTS_ARCHIVE names a folder, a cache's that restores files as its own user
# (GitHub's), a root also comes from there and goes there as one file,
# CODENAME-NAME.tar, with its key beside it: unpacked by root, its owners, modes and
# devices are as made.
keep_root() { # FOLDER CODENAME NAME KEY WHY [PACKAGE...]
  local folder=$1 codename=$2 name=$3 key=$4 why=$5 place new old archive
  shift 5
  place=$folder/$codename-$name archive=${CI_ROOTS_ARCHIVE:+$CI_ROOTS_ARCHIVE/$codename-$name}
  if cmp -s "$key" "$place/key" 2>/dev/null; then
    # Unless something wrote to it since it was made.
    if [ "$(root_digest "$place/root")" = "$(cat "$place/digest")" ]; then
      echo "kept: made $(date -u -r "$place/key" '+%Y-%m-%d %H:%M UTC'), under the same key"
      return
    fi
    why="it was written since it was made"
  fi
  # What a making or a removal that failed or was stopped left.
  for old in "$place".new.* "$place".old.*; do [ ! -e "$old" ] || remove_work "$old"; done
  new=$(mktemp -d "$place.new.XXXXXX")
  chmod 755 "$new"
  if [ -n "$archive" ] && cmp -s "$key" "$archive.key" 2>/dev/null; then
    tar --numeric-owner --xattrs --xattrs-include='*' -xpf "$archive.tar" -C "$new"
    # (Its digest anew: a tarball keeps times to the second, and folders come out
    # smaller than they were.)
    root_digest "$new/root" >"$new/digest"
    why="kept: unpacked from $archive.tar, made $(date -u -r "$new/key" '+%Y-%m-%d %H:%M UTC'), under the same key"
  else
    SOURCE_DATE_EPOCH=$(root_epoch "$key") make_root "$codename" "$new/root" "$@"
    root_digest "$new/root" >"$new/digest"
    cp "$key" "$new/key"
    if [ -n "$archive" ]; then
      tar --numeric-owner --xattrs --xattrs-include='*' -cf "$archive.tar.new" -C "$new" root digest key
      mv "$archive.tar.new" "$archive.tar"
      cp "$key" "$archive.key"
      chown "$(stat -c %u "$CI_ROOTS_ARCHIVE")" "$archive.tar" "$archive.key"
    fi
    why="made: $why"
  fi
  if [ -e "$place" ]; then
    mv -T "$place" "$place.old.$$"
    remove_work "$place.old.$$"
  fi
  mv -T "$new" "$place"
  echo "$why"
}

# Why a root is made, where one under an older key, OLD, was kept: each line of the key
# KEY that is not as it was, with what it was, and each line of OLD that KEY lacks.
key_changes() { # OLD KEY
  awk 'function what(line) { return line ~ /^suite / ? substr(line, 1, index(line, ": ") + 1) : substr(line, 1, index(line " ", " ")) }
    NR == FNR { was[what($0)] = $0; next }
    !(what($0) in was) { printf "%s%s (new)", sep, $0; sep = "; " }
    what($0) in was && was[what($0)] != $0 { printf "%s%s (was: %s)", sep, $0, substr(was[what($0)], length(what($0)) + 1); sep = "; " }
    { delete was[what($0)] }
    END { for (w in was) { printf "%s%s (gone)", sep, was[w]; sep = "; " } print "" }' "$1" "$2"
}
