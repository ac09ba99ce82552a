#!/usr/bin/env bash
# The source release, built as distributions build it, with their own tools, not our
# presets, in three jobs (JOB):
# - source: the source release made (the dist workflow, which checks the RPM recipe),
#   its checksum; built as it stands: the tarball unpacked read-only, built out of tree
#   with default options, all tests passing, and nothing written into the sources; then
#   again with other install directories, under libfaketime, with DESTDIR set, as
#   packaging tools run tests; reproducible (.ci/lib/checks.sh) with its further builds;
#   and for the jobs after it (CI_OUT), the tarball, its RPM recipe, and a minimal
#   debhelper packaging of it (debian_tree);
# - source/rpm: rpmbuild -ta on that tarball, with the RPM recipe it carries, in a root
#   that holds nothing but what an RPM distribution's build root holds (rpm, elfutils,
#   file, xz) and the recipe's BuildRequires, by their Debian names: tests in %check;
#   then rpmlint clean on the binary and the source package, and the distribution's
#   flags alone on every compile line;
# - source/deb: that packaging built with dpkg-buildpackage in a root that holds
#   build-essential and its Build-Depends alone, as sbuild builds: first with nocheck,
#   before the test requirements are installed, then with the tests in dh_auto_test,
#   and the two .debs must be the same, byte for byte. That build is the one that the
#   checkers take: blhc clean on its log, the distribution's flags alone, lintian with
#   no error or warning on the source and the binary package, and autopkgtest; reprotest
#   then builds the packaging once more with its default variations, time included,
#   with nocheck, and must make what the nocheck build made: that is its control.
# Every build that runs the tests runs the whole end-to-end table, in its strict mode:
# a requirement left out either stops the build or makes a case skip, which fails.
# The source/ jobs start from the bare minimal root and read the source job's files
# (CI_IN). Each step's log is in CI_LOGS. Runs as root in the root that .ci/run gives
# it.
# Usage: bash .ci/source.sh [RELEASE/]source[/rpm|/deb]
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib/steps.sh
source .ci/lib/facts.sh
source .ci/lib/table.sh
source .ci/lib/machine.sh
source .ci/lib/checks.sh
job=$(job_name "${1:?usage: .ci/source.sh [RELEASE/]source[/rpm|/deb]}")
job_start "$job"
release=$(this_release)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
install() { # PACKAGE...
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# The table ran strict in the tests of every build under DIR, wherever the build put
# them.
strict_tables_under() { # DIR
  local builds
  builds=$(find "$1" -path "*/Testing/Temporary/LastTest.log" | sed "s,/Testing/Temporary/LastTest.log$,,")
  [ -n "$builds" ] || { echo "source: the build ran no tests" >&2; return 1; }
  # shellcheck disable=SC2086 # folders without spaces
  strict_tables $builds
}

# Unpacks the source release TARBALL in DIR, beside it the orig tarball that dpkg-source
# wants, and writes into the unpacked tree a minimal debhelper packaging, debian/, as a
# Debian packager would (Debian asks upstreams not to ship one): the files of
# .ci/debian, with the maintainer, the summary and the description filled in; dh with
# the cmake build system, Build-Depends with what the tests need marked <!nocheck>,
# every release of the changelog as a first Debian revision, and, for autopkgtest, the
# end-to-end table against the installed /usr/bin/months. Prints the unpacked tree's path.
debian_tree() { # TARBALL DIR
  local name control maintainer summary description
  name=$(basename "$1" .tar.xz)
  tar -xJf "$1" -C "$2"
  ln -s "$(realpath --relative-to="$2" "$1")" "$2/${name/#months-/months_}.orig.tar.xz"
  cp -r "$ci_dir/debian" "$2/$name/debian"
  (
    cd "$2/$name/debian"
    cp ../packaging/copyright copyright
    sed -E '/^months \(/s/\(([^)]*)\)/(\1-1)/' ../packaging/changelog >changelog
    # The maintainer as the changelog names them; the summary and the description as
    # the release's RPM recipe gives them.
    maintainer=$(cd .. && changelog maintainer)
    summary=$(sed -n 's/^Summary: *//p' ../packaging/months.spec)
    description=$(sed -n '/^%description$/,/^$/{/^%description$/d;/^$/d;s/^/ /;p}' ../packaging/months.spec)
    control=$(<control)
    control=${control//@MAINTAINER@/$maintainer} control=${control//@SUMMARY@/$summary}
    printf '%s\n' "${control//@DESCRIPTION@/$description}" >control
  )
  echo "$2/$name"
}

# The source release, for the jobs after this one too.
dist() {
  local tarball
  cmake --workflow --preset dist
  tarball=$(release_files build/dist)
  checksum_holds "$tarball"
  mkdir -p "$CI_OUT"
  cp "$tarball" "$tarball.sha256" "$CI_OUT/"
  tar -xJOf "$tarball" --wildcards '*/packaging/months.spec' >"$CI_OUT/months.spec"
  mkdir "$CI_OUT/deb"
  debian_tree "$CI_OUT/${tarball##*/}" "$CI_OUT/deb"
  echo "${tarball##*/}: made, and its checksum holds"
}

# As it stands: read-only, out of tree; then elsewhere, as packaging tools test, with
# their preload and DESTDIR in the environment.
as_it_stands() {
  local tarball name src faketime
  tarball=$(release_files build/dist)
  name=$(basename "$tarball" .tar.xz)
  snapshot() { (cd "$1" && find . -printf "%p %y %m\n" -type f -exec sha256sum {} + | sort); }
  mkdir "$work/src"
  tar -xJf "$tarball" -C "$work/src"
  src=$work/src/$name
  chmod -R a-w "$src"
  snapshot "$src" >"$work/before"
  cmake -S "$src" -B "$work/default" >/dev/null
  cmake --build "$work/default" >/dev/null
  ctest --test-dir "$work/default" --output-on-failure
  faketime=$(find /usr/lib -name libfaketime.so.1 -print -quit)
  [ -n "$faketime" ] || { echo "source: libfaketime not found" >&2; exit 1; }
  cmake -S "$src" -B "$work/dirs" -DCMAKE_INSTALL_BINDIR=/opt/months/bin -DCMAKE_INSTALL_MANDIR=man >/dev/null
  cmake --build "$work/dirs" >/dev/null
  DESTDIR=$work/elsewhere LD_PRELOAD=$faketime FAKETIME=+400d ctest --test-dir "$work/dirs" --output-on-failure
  snapshot "$src" >"$work/after"
  diff "$work/before" "$work/after" || { echo "$name: the build wrote into the sources" >&2; exit 1; }
  strict_tables "$work/default" "$work/dirs"
  echo "$name.tar.xz: builds and passes its tests out of tree, writing nothing into the sources"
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

# RPM, with Debian's rpmbuild (rpmbuild_ta), in a root with only what an
# RPM distribution's build root holds and the recipe's BuildRequires, then its checker.
rpm_build() {
  # Debian's name for each package that the recipe may require.
  declare -A debian_name=([cmake]=cmake [gcc-c++]=g++ [make]=make [gtest-devel]=libgtest-dev
    [python3]=python3 [groff-base]=groff-base [glibc-locale-source]=locales
    [glibc-langpack-fr]=libc-l10n)
  local requires name needs=()
  requires=$(sed -n 's/^BuildRequires: *\([^ ]*\).*/\1/p' "$CI_IN/months.spec")
  [ -n "$requires" ] || { echo "source: the recipe has no BuildRequires" >&2; exit 1; }
  for name in $requires; do
    [ -n "${debian_name[$name]:-}" ] || { echo "source: no Debian name known for BuildRequires $name" >&2; exit 1; }
    needs+=("${debian_name[$name]}")
  done
  echo "source: the recipe's BuildRequires on Debian $release: ${needs[*]}"
  install rpm elfutils file xz-utils "${needs[@]}"
  rpmbuild_ta "$CI_IN"/months-*.tar.xz "$work/rpm" >"$work/rpm.log" 2>&1 ||
    { cat "$work/rpm.log"; echo 'source: rpmbuild -ta failed with only the recipe BuildRequires' >&2; exit 1; }
  cat "$work/rpm.log"
  grep -q '100% tests passed' "$work/rpm.log" || { echo '%check ran no tests' >&2; exit 1; }
  strict_tables_under "$work/rpm"
  echo "source: the recipe BuildRequires cover its build on Debian $release"
  echo 'rpmbuild -ta: built, and %check passed'
  python3 "$ci_dir/distribution-flags.py" "$work/rpm.log" "$(rpm --eval '%{optflags}')"
  install rpmlint
  mkdir -p "$work/lint/packaging"
  tar -xJOf "$CI_IN"/months-*.tar.xz --wildcards '*/packaging/rpmlint.toml' >"$work/lint/packaging/rpmlint.toml"
  (cd "$work/lint" && rpmlint_clean "$work"/rpm/RPMS/*/months-[0-9]*.rpm "$work"/rpm/SRPMS/months-[0-9]*.src.rpm)
}

# Debian: first without the tests' requirements, with nocheck as DEB_BUILD_OPTIONS and
# as the build profile, then with them all.
deb_build() {
  install build-essential
  cp -a "$CI_IN/." "$work/"
  cd "$work"/deb/months-*/
  apt-get build-dep -y -qq -Pnocheck . >/dev/null
  DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b -Pnocheck >../nocheck.log 2>&1 ||
    { cat ../nocheck.log; echo 'source: the nocheck build failed with only its Build-Depends' >&2; exit 1; }
  # Kept as reprotest keeps a build of a Debian source tree, for its control: what
  # ../*.*deb names (the package and its debug symbols), beside an empty source-root.
  mkdir -p "$work/control/source-root"
  mv ../*.*deb "$work/control/"
  rm -f ../*.buildinfo ../*.changes
  apt-get build-dep -y -qq . >/dev/null
  dpkg-buildpackage -us -uc >../dpkg.log 2>&1 ||
    { cat ../dpkg.log; echo 'source: the Debian build failed with only its Build-Depends' >&2; exit 1; }
  cat ../dpkg.log
  local nocheck
  nocheck=$(echo "$work"/control/months_*.deb)
  if ! cmp ../months_*.deb "$nocheck"; then
    diff <(dpkg-deb -I "$nocheck") <(dpkg-deb -I ../months_*.deb) || true
    diff <(dpkg-deb -c "$nocheck") <(dpkg-deb -c ../months_*.deb) || true
    echo 'source: the nocheck build made another .deb' >&2
    exit 1
  fi
  echo 'source: the nocheck build made the same .deb, byte for byte'
  grep -q '100% tests passed' ../dpkg.log || { echo 'dh_auto_test ran no tests' >&2; exit 1; }
  strict_tables_under "$work/deb"
  echo "source: the Debian packaging Build-Depends cover its build on Debian $release"
  echo 'dpkg-buildpackage: built, and dh_auto_test passed'
}

# The checkers, on that build.
deb_checks() {
  install blhc lintian autopkgtest
  cd "$work"/deb/months-*/
  blhc ../dpkg.log
  echo 'blhc: the build log is clean'
  python3 "$ci_dir/distribution-flags.py" ../dpkg.log "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
  # Not an upload, so no ITP bug for the changelog to close.
  lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs ../months_*.dsc ../months_*.deb
  echo 'lintian: the source package and the dh-built package are clean'
  # autopkgtest, as Debian's CI runs it: the package's tests against the package
  # installed here (virt-null; this root lasts one run), then the package removed.
  autopkgtest --env=MONTHS_E2E_STRICT=1 ../months_*.deb . -- null
  dpkg --purge months >/dev/null
  echo 'autopkgtest: the end-to-end table passes against the installed package'
}

# reprotest: the packaging once more, with its default variations, time included,
# without the tests, which make the same .deb (deb_build), against the nocheck build as
# its control; disorderfs needs /dev/fuse.
deb_reproducible() {
  install reprotest disorderfs faketime sudo
  cd "$work"/deb/months-*/
  [ -e /dev/fuse ] || mknod -m 0666 /dev/fuse c 10 229
  rm -f ../*.deb ../*.buildinfo ../*.changes ../*.dsc ../*.debian.tar.*
  DEB_BUILD_OPTIONS=nocheck reprotest --store-dir "$work/reprotest" --control-build "$work/control" . >../reprotest.log 2>&1 ||
    { cat ../reprotest.log; echo 'source: reprotest found the dh build not reproducible' >&2; exit 1; }
  cat ../reprotest.log
  ! grep -q '^Test project' ../reprotest.log || { echo 'source: reprotest ran the tests' >&2; exit 1; }
  echo 'reprotest: the dh build is reproducible'
}

case $job in
  source)
    step "the source release" dist
    promised "the source release" '^-- dist: the RPM recipe parses and rpmlint passes it$'
    step "built as it stands" as_it_stands
    step reproducible reproducible --further dist
    promised reproducible 'Reproduction successful' 'same under umask 077: release/.*[.]tar[.]xz'
    ;;
  source/rpm)
    step "rpmbuild -ta" rpm_build
    promised "rpmbuild -ta" 'rpmbuild -ta: built, and %check passed' 'rpmlint: .* clean'
    ;;
  source/deb)
    step dpkg-buildpackage deb_build
    promised dpkg-buildpackage 'the nocheck build made the same .deb'
    step "blhc, lintian, autopkgtest" deb_checks
    promised "blhc, lintian, autopkgtest" '^months_e2e: [0-9]+ passed' 'lintian: the source package'
    step reprotest deb_reproducible
    promised reprotest '^(Reproduction successful|No differences in)'
    ;;
  *) echo "source: no job $job" >&2; exit 2 ;;
esac
echo "$job: passed"
