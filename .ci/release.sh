#!/usr/bin/env bash
# A release as its maintainer makes it, and the upgrade to it: in a clone of this
# commit, owned by a user with no git identity of their own, with only DEBFULLNAME and
# DEBEMAIL set to the maintainer of packaging/changelog, the lines of HACKING.md's
# recipe "A release of months", word for word, make the next release and its source release;
# the commit they make is the maintainer's, and the changelog's reader names this
# commit's release as the one before it. Then each release's .deb is built, each must
# carry its own version, and piuparts installs this commit's .deb in a fresh root of
# this Debian release, upgrades it to the next one and purges it. The released tree's
# "release before", as the architecture jobs' piuparts takes it (previous_release_commit,
# .ci/lib/checks.sh), must be this commit. Each step's log is in CI_LOGS.
# Runs as root, in a root that CI throws away: it adds a user.
# Usage: bash .ci/release.sh [bookworm/release]   on Debian 12 (bookworm), the one release that runs it
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib/steps.sh
source .ci/lib/facts.sh
source .ci/lib/table.sh
source .ci/lib/machine.sh
source .ci/lib/checks.sh
job_start release
((EUID == 0)) || { echo "release: runs as root, in a root that CI throws away" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
user=months-maintainer
home=/home/$user
id "$user" >/dev/null 2>&1 || useradd --create-home --user-group "$user"
rm -rf "$home/months"
clone_into "$home/months"
chown -R "$user:$user" "$home/months"

maintainer=$(changelog maintainer)
this=$(changelog version)
next_release() {
  local name=${maintainer% <*} address=${maintainer##*<} recipe made next before tarball commit
  echo "release: as its maintainer, $maintainer"
  recipe=$(blocks HACKING.md "A release of months")
  runuser -u "$user" -- env -i HOME="$home" PATH="$PATH" LANG=C.UTF-8 \
    DEBFULLNAME="$name" DEBEMAIL="${address%>}" \
    bash -exc "cd ~/months; $recipe" </dev/null
  made=$(GIT_CONFIG_GLOBAL=$PWD/.ci/gitconfig git -C "$home/months" log -1 --format='%s, by %an <%ae>')
  [ "${made#*, by }" = "$maintainer" ] ||
    { echo "release: the next release was not committed by its maintainer, $maintainer: $made" >&2; exit 1; }
  next=$(cd "$home/months" && changelog version)
  before=$(cd "$home/months" && changelog previous)
  if [ "$next" = "$this" ] || [ "$before" != "$this" ]; then
    echo "release: the recipe made $next, after $before, on top of $this" >&2
    exit 1
  fi
  tarball=$home/months/build/dist/months-$next.tar.xz
  [ -f "$tarball" ] || { echo "release: the recipe made no source release $tarball" >&2; exit 1; }
  checksum_holds "$tarball"
  echo "release: $next on top of $this, \"$made\", and its source release, made as HACKING.md says"
  # The commit that the upgrade test of the released tree takes for the release
  # before: this one.
  commit=$(cd "$home/months" && GIT_CONFIG_GLOBAL=$PWD/.ci/gitconfig previous_release_commit)
  [ "$commit" = "$(git rev-parse HEAD)" ] ||
    { echo "release: the released tree takes ${commit:-no commit} for its release before, $this, not this commit, $(git rev-parse HEAD)" >&2; exit 1; }
  echo "release: the released tree takes this commit for its release before, $this"
}

# Each release's .deb, built as the package workflow builds it, without the tests.
deb_of() { # DIR VERSION
  (cd "$1" && cmake --preset package -DBUILD_TESTING=OFF && cmake --build --preset package &&
    cpack --preset package) >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; exit 1; }
  local deb
  deb=$(echo "$1"/build/package/months_*.deb)
  [ "$(dpkg-deb -f "$deb" Version)" = "$2" ] ||
    { echo "release: $deb carries version $(dpkg-deb -f "$deb" Version), not $2" >&2; exit 1; }
  echo "$deb"
}
upgrade() {
  local next deb release mirror chroot
  next=$(cd "$home/months" && changelog version)
  clone_into "$tmp/this"
  mkdir "$tmp/archive"
  cp "$(deb_of "$tmp/this" "$this")" "$tmp/archive/"
  (cd "$tmp/archive" && dpkg-scanpackages . >Packages 2>/dev/null)
  deb=$(deb_of "$home/months" "$next")
  release=$(this_release)
  mirror=$(debian_mirror)
  chroot=$(piuparts_root "$tmp")
  piuparts -d "$release" ${mirror:+-m "$mirror"} "$chroot" --bindmount="$tmp/archive" \
    --extra-repo="deb [trusted=yes] file://$tmp/archive ./" -l "$tmp/piuparts.log" "$deb" ||
    { cat "$tmp/piuparts.log"; echo "release: piuparts failed" >&2; exit 1; }
  cat "$tmp/piuparts.log"
  piuparts_upgraded "$tmp/piuparts.log" "$this" "$next"
}

step "the next release, by HACKING.md's recipe" next_release
promised "the next release, by HACKING.md's recipe" 'takes this commit for its release before'
step "the upgrade to the next release" upgrade
promised "the upgrade to the next release" "piuparts: months $this installed, upgraded to .* and purged"
echo "release: passed"
