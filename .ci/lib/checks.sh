# The checks that more than one job script makes, each made the same way wherever it
# runs: release files and their checksums, rpmlint, the end-to-end table's strict
# mode, piuparts' root and upgrade, the licence, the twelve lines, and reproducible
# builds. A check that one job script alone makes lives in that script.
# shellcheck shell=bash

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

# Every release file of the builds in BUILD_DIR... has its checksum beside it, and it
# holds.
checksums() { # BUILD_DIR...
  local file files
  files=$(release_files "$@")
  [ -n "$files" ] || { echo "$*: no release file" >&2; return 1; }
  for file in $files; do
    checksum_holds "$file"
    echo "$file: its checksum holds"
  done
}

# rpmlint with the settings of packaging/rpmlint.toml, which lists every finding that
# is accepted: any other, warnings included, fails.
rpmlint_clean() { # FILE...
  rpmlint --strict -c packaging/rpmlint.toml "$@" || { echo "rpmlint: $* not clean" >&2; return 1; }
  echo "rpmlint: $* clean"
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

# The option that gives piuparts a fresh minimal root of this Debian release: the run's
# own (CI_BASE_ROOT), which CI gives the jobs whose line in .ci/jobs asks for it; by
# hand, a new one, made as a tarball in DIR.
piuparts_root() { # DIR
  local mirror
  if [ -n "${CI_BASE_ROOT:-}" ]; then
    echo "--existing-chroot=$CI_BASE_ROOT"
    return
  fi
  [ -z "${CI:-}" ] || { echo "piuparts: CI gave this job no bare minimal root: its line in .ci/jobs wants +base" >&2; return 1; }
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

# The licence's text is in FILE.
check_licence() { # PACKAGE FILE
  grep -q 'Permission is hereby granted' "$2" || { echo "$1: no licence text in $2" >&2; return 1; }
  echo "$1: carries the licence"
}

# The release files of the workflow PRESETs, built in build/<preset> as the job built
# them (with their tests), are reproducible as an outside checker sees it: Debian's
# reprotest builds them once more from COMMIT (default HEAD), without the tests, varying
# all it can vary here, and that build must give the same files, byte for byte (the
# build that was checked is reprotest's control). With --further, three more builds
# must give them too: one on a tmpfs from old sources, and one from each of two clones
# made and built under another umask; what those vary reaches only the packing, which is
# the same code for every architecture, so they run once for each kind of release file
# (the scripts of the jobs say where). For Windows, months.exe is compared as built, before it is
# stripped for the .zip. Where diffoscope is installed, reprotest shows what differs.
# What reprotest needs beyond its packages, the machine must have, as the roots that
# make_root makes have it: a user to build as, /dev/fuse open to every user, and
# /etc/mtab. It says which is missing, and makes /dev/fuse alone, where /dev has none.
reproducible() ( # [--further] [--commit COMMIT] PRESET...
  local further=no commit=HEAD work builder=reprotest-builder
  while [[ ${1:-} == --* ]]; do
    case $1 in
      --further) further=yes; shift ;;
      --commit) commit=$2; shift 2 ;;
    esac
  done
  # The second build runs as another user; disorderfs, which shuffles the order of
  # directory entries, runs as that user too, on /dev/fuse, which Debian opens to every
  # user. A container's /dev may have none: one is made there, as Debian makes it.
  # fusermount records its mounts in /etc/mtab.
  id "$builder" >/dev/null 2>&1 ||
    { echo "reproducible: no user $builder here to build as; as root: useradd --system --user-group --no-create-home $builder" >&2; return 1; }
  [ -e /dev/fuse ] || as_root mknod -m 0666 /dev/fuse c 10 229
  [ "$(stat -c %a /dev/fuse)" = 666 ] ||
    { echo "reproducible: /dev/fuse is $(stat -c %a /dev/fuse) here, and disorderfs, run as $builder, needs it 666, as Debian makes it; as root: chmod 0666 /dev/fuse" >&2; return 1; }
  [ -e /etc/mtab ] || { echo "reproducible: no /etc/mtab here, where fusermount records the mount of disorderfs" >&2; return 1; }
  commit=$(git rev-parse --verify "$commit^{commit}")
  work=$(mktemp -d)
  chmod 755 "$work"
  # shellcheck disable=SC2317 # called by the trap
  cleanup() { as_root rm -rf "$work" "${shm:-}"; }
  trap cleanup EXIT
  git clone -q --no-checkout . "$work/source"
  git -C "$work/source" checkout -q "$commit"

  # The build, run by sh: each preset as its workflow builds it but without the tests,
  # which the packages do not hold, all at once; then every file that they release
  # (each has its SHA-256 beside it), and months.exe where built, gathered in release/.
  # The git checkout is not the second build's user's.
  cat >"$work/build.sh" <<'END'
set -e
export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0="*"
pids=""
for preset in "$@"; do
  if [ "$preset" = dist ]; then
    # (The recipe that it carries was checked where the release was made.)
    { cmake --preset dist -DMONTHS_DIST_CHECK_RECIPE=OFF && cmake --build --preset dist; } >build-dist.log 2>&1 &
  else
    { cmake --preset "$preset" -DBUILD_TESTING=OFF && cmake --build --preset "$preset" &&
      cpack --preset "$preset"; } >"build-$preset.log" 2>&1 &
  fi
  pids="$pids $!"
done
for pid in $pids; do wait "$pid" || { cat build-*.log; echo "build.sh: a build failed, its log above" >&2; exit 1; }; done
rm build-*.log
mkdir release
for sum in build/*/*.sha256; do cp "$sum" "${sum%.sha256}" release/; done
[ ! -e build/mingw/months.exe ] || cp build/mingw/months.exe release/
END

  # The control: the build that the job checked.
  local control=$work/control/source-root/release file files
  mkdir -p "$control"
  # shellcheck disable=SC2046 # preset names
  files=$(release_files $(printf 'build/%s ' "$@"))
  [ -n "$files" ] || { echo "reproducible: build/$*: nothing built to compare" >&2; return 1; }
  for file in $files; do cp "$file" "$file.sha256" "$control/"; done
  [ ! -e build/mingw/months.exe ] || cp build/mingw/months.exe "$control/"

  # reprotest 0.7.23 (Debian 12's) asks sudo for "-h localhost", which the sudo of
  # Debian 12 refuses outside of -l; 0.7.30 (Debian 13's) no longer does (Debian's bug
  # 1108550). For those before, this sudo drops it.
  mkdir "$work/bin"
  local version
  version=$(dpkg-query -W -f='${Version}' reprotest)
  if dpkg --compare-versions "$version" lt 0.7.30; then
    # shellcheck disable=SC2016 # the script's own
    printf '#!/bin/sh\n[ "$1" = -h ] && [ "$2" = localhost ] && shift 2\nexec /usr/bin/sudo "$@"\n' >"$work/bin/sudo"
    chmod +x "$work/bin/sudo"
  fi
  # All variations: build path, environment, PATH, HOME, kernel, locales, time, time
  # zone, umask, user and group, file order (disorderfs), host and domain name, and
  # also ASLR and the number of CPUs.
  PATH=$work/bin:$PATH reprotest --verbosity 1 --store-dir "$work/out" --control-build "$work/control" \
    --variations=+all \
    --vary=user_group.available+="$builder:$builder" --vary=domain_host.use_sudo=1 \
    --source-root "$work/source" "sh $work/build.sh $*" 'release/*'
  echo "reproducible: reprotest's build makes the files of the build that was checked: $(cd "$control" && echo *)"
  [ "$further" = yes ] || return 0

  # reprotest builds on one file system, from sources it has just written, and varies
  # the umask of the build only. Three more builds, at once: on a tmpfs, which reports
  # other sizes for directories, from sources dated years before the release, which rpm
  # does not raise to its time; and from clones made and built under the umasks 002
  # (users' default on Ubuntu and Fedora) and 077.
  if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" != tmpfs ]; then
    echo "reproducible: /dev/shm is not a tmpfs here; no build on a tmpfs" >&2
    return 1
  fi
  shm=$(mktemp -d /dev/shm/months.XXXXXX)
  local builds=("$shm" "$work/umask002" "$work/umask077") umasks=(022 002 077) pids=() i dir what failures=0
  for i in "${!builds[@]}"; do
    (
      umask "${umasks[i]}"
      dir=${builds[i]}
      git clone -q --no-checkout . "$dir"
      git -C "$dir" checkout -q "$commit"
      [ "$dir" != "$shm" ] || find "$shm" -exec touch -h -d 2001-02-03T04:05:06Z {} +
      cd "$dir" && sh "$work/build.sh" "$@"
    ) >"$work/build$i.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!builds[@]}"; do
    dir=${builds[i]}
    what="under umask ${umasks[i]}"
    [ "$dir" != "$shm" ] || what="on a tmpfs, from old sources"
    if ! wait "${pids[i]}"; then
      cat "$work/build$i.log"
      echo "reproducible: the build $what failed" >&2
      failures=$((failures + 1))
      continue
    fi
    for file in "$control"/*; do
      file=release/${file##*/}
      if cmp -s "$work/control/source-root/$file" "$dir/$file"; then
        echo "same $what: $file"
      else
        echo "DIFFERENT $what: $file"
        failures=$((failures + 1))
      fi
    done
  done
  ((failures == 0))
)

# PROGRAM, run with ARGs, prints the twelve lines of tests/months.expected and exits 0.
prints_the_months() { # PROGRAM [ARG...]
  local out status=0
  out=$(mktemp)
  "$@" >"$out" || status=$?
  if ((status)) || ! cmp "$out" tests/months.expected; then
    rm -f "$out"
    echo "$*: exit status $status, or not the twelve lines" >&2
    return 1
  fi
  rm -f "$out"
  echo "$*: prints the twelve lines"
}
