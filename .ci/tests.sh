#!/usr/bin/env bash
# The job tests, once a run, on the newest release: what does not depend on the Debian
# release or the architecture. The workflows of those who change the code (test, asan,
# clang, lint); the end-to-end table's strict mode; formatting, shellcheck, pyflakes,
# and the names of .ci/'s files and functions that CI and the documents give; what
# Windows, macOS, Visual Studio and packagers bring (a PATH with only Python, CMake
# and CTest, a multi-config generator, a packager's flags); the release recipe's stop
# on an unfinished entry; README.md naming every architecture's presets; and CI
# itself, one job of it, run by a user through sudo from their own checkout, and its
# look at the checkout when typed with sudo. Each step's log is in CI_LOGS. Runs as
# root in the root that .ci/run gives it, or by hand on a Debian machine that may take
# what the job installs.
# Usage: bash .ci/tests.sh [trixie/tests]   on Debian 13 (trixie), the one release that runs it
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib/steps.sh
source .ci/lib/facts.sh
source .ci/lib/table.sh
source .ci/lib/machine.sh
source .ci/lib/checks.sh
job_start tests

# The strict mode fails a case skipped for want of what the machine could be given:
# here the fixture.
strict_mode() {
  local strict
  strict=$(mktemp)
  if MONTHS_E2E_STRICT=1 python3 tests/months_e2e.py --expected tests/months.expected \
    -- build/test/months >"$strict" 2>&1 || ! grep -q 'skipped, in a strict run' "$strict"; then
    cat "$strict"
    echo "the end-to-end table's strict mode let a case be skipped for want of its fixture" >&2
    exit 1
  fi
  rm -f "$strict"
  echo "the end-to-end table's strict mode fails a case skipped for want of its fixture"
}

style() {
  local files shell python named
  clang-format --dry-run --Werror src/*.cpp src/*.hpp tests/*.cpp tests/fixture/*.cpp
  echo "clang-format: the sources are formatted"
  mapfile -t files < <(git ls-files .ci bench)
  mapfile -t shell < <(grep -l -E '^(#!/usr/bin/env bash|#!/bin/sh|# shellcheck shell=bash)$' "${files[@]}")
  shellcheck -x "${shell[@]}"
  echo "shellcheck: ${shell[*]} are clean"
  # Python in files of its own, where the linter reads it: none fed to python3 on its
  # standard input.
  if grep -n -E 'python3 +-( |$)' "${files[@]}"; then echo "Python fed to python3 -, where pyflakes does not read it" >&2; exit 1; fi
  mapfile -t python < <(git ls-files '*.py')
  python3 -m pyflakes "${python[@]}"
  echo "pyflakes: ${python[*]} are clean"
  # Every file and function of .ci/ that CI and the documents name is there.
  mapfile -t named < <(git ls-files .ci .github HACKING.md README.md docs)
  python3 .ci/names.py "${named[@]}"
}

# The tests need nothing but Python 3, CMake and CTest, which is what a Windows or macOS
# machine has: they run once more with a PATH that holds only those three, where the
# cases that need more are skipped.
python_only() {
  local only
  only=$(mktemp -d)
  ln -s "$(command -v cmake)" "$(command -v ctest)" "$only"/
  ln -s "$(python3 -c 'import sys; print(sys.executable)')" "$only/python3"
  cmake --preset test -B build/python-only -DPython3_EXECUTABLE="$only/python3" >/dev/null
  cmake --build build/python-only >/dev/null
  env -u MONTHS_E2E_STRICT PATH="$only" ctest --test-dir build/python-only --output-on-failure --timeout 60
  rm -rf "$only"
}

# Multi-config generators, such as Visual Studio's, build each preset's configuration
# in a folder of its own: the README's commands and the packages work there too.
multi_config() {
  local multi earlier
  multi=$(mktemp -d)
  git clone -q . "$multi"
  cd "$multi"
  export CMAKE_GENERATOR="Ninja Multi-Config"
  cmake --workflow --preset release
  prints_the_months build/release/Release/months
  cmake --workflow --preset test
  # An earlier version's packages, which packing removes.
  mkdir -p build/package
  touch build/package/months_0.0.1-1_amd64.deb{,.sha256} build/package/months-0.0.1-1.x86_64.rpm{,.sha256}
  cmake --workflow --preset package
  earlier=$(find build/package -maxdepth 1 -name 'months?0.0.1*')
  [ -z "$earlier" ] || { echo "packing left an earlier version's packages: $earlier" >&2; exit 1; }
  cd - >/dev/null
  rm -rf "$multi"
  echo "Ninja Multi-Config: the release, test and package workflows pass; packing removes an earlier version's packages"
}

# A packager's own compiler and linker flags reach the build; a packager's own
# _FORTIFY_SOURCE is kept by the hardened build: months is compiled with it alone,
# neither undefined nor defined again after it.
packager_flags() {
  local fortify
  rm -rf build/flags
  CXXFLAGS=-fstack-protector-all LDFLAGS=-Wl,-z,now \
    cmake -S . -B build/flags -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
  cmake --build build/flags
  nm -D build/flags/months | grep -q __stack_chk_fail
  readelf -d build/flags/months | grep -q BIND_NOW
  echo "CXXFLAGS and LDFLAGS reach the build"
  rm -rf build/flags
  CXXFLAGS="-D_FORTIFY_SOURCE=1" \
    cmake -S . -B build/flags -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMONTHS_HARDENING=ON
  fortify=$(grep -ohE -- '-[DU] ?_FORTIFY_SOURCE(=[0-9])?' build/flags/CMakeFiles/months.dir/flags.make | tr '\n' ' ')
  [ "$fortify" = "-D_FORTIFY_SOURCE=1 " ] ||
    { echo "the packager's -D_FORTIFY_SOURCE=1 is not kept alone: months is compiled with $fortify" >&2; exit 1; }
  echo "the packager's _FORTIFY_SOURCE is kept"
}

# A release is made from a finalised changelog entry: dist stops on dch's UNRELEASED
# one, and says how to finalise it.
unreleased_entry() {
  local unreleased hint
  unreleased=$(mktemp -d)
  git clone -q . "$unreleased"
  # shellcheck disable=SC2016 # the backquotes of the message
  hint='is UNRELEASED: finalise it with `dch -c packaging/changelog -r ""`'
  cd "$unreleased"
  DEBFULLNAME=CI DEBEMAIL=ci@localhost dch -c packaging/changelog -i "An entry not yet finalised."
  git -c user.name=CI -c user.email=ci@localhost commit -q -am "An unreleased entry"
  if cmake --workflow --preset dist >dist.log 2>&1 || ! tr -s ' \n' ' ' <dist.log | grep -qF "$hint"; then
    cat dist.log
    echo "dist made a release of an UNRELEASED entry, or did not say how to finalise it" >&2
    exit 1
  fi
  cd - >/dev/null
  rm -rf "$unreleased"
  echo "dist stops on an UNRELEASED entry"
}

# The README names the presets of every architecture.
readme_presets() {
  local preset
  for preset in $(architecture_lines packages static | awk '{ print $1; print $2 }'); do
    grep -qF "\`$preset\`" README.md || { echo "README.md does not name the preset $preset" >&2; exit 1; }
  done
  echo "README.md names the presets of every architecture"
}

# CI as a maintainer runs it: from their own checkout, as themselves, through sudo, one
# job of it (here the README's section "Build and run"); the checkout then keeps its
# owner's files alone, which .ci/run checks at its end. Its logs go into this job's,
# where every path that it prints is found after the job; its roots, kept and not, to
# /tmp, which is on disk here. Typed as sudo bash .ci/run instead, it looks at the
# checkout as root: with an index gone stale and an untracked file, it must stop there,
# and leave every file the user's.
through_sudo() {
  local others code=0 as_ci=(runuser -u ci -- env -i HOME=/home/ci PATH="$PATH" LANG=C.UTF-8 TMPDIR=/tmp CI_LOGS="$CI_LOGS" CI_JOB_CPUS=1 CI_ROOTS=/tmp/months-ci-roots)
  id ci >/dev/null 2>&1 || useradd --create-home --user-group ci
  echo "ci ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/ci
  rm -rf /home/ci/months
  clone_into /home/ci/months
  chown -R ci:ci /home/ci/months
  # shellcheck disable=SC2016 # expanded by the user's shell
  "${as_ci[@]}" bash -c 'cd ~/months && touch README.md untracked && sudo bash .ci/run "$1"' - "$(this_release)/readme/build-and-run" || code=$?
  ((code == 2)) || { echo "sudo bash .ci/run, with an untracked file, did not stop (status $code)" >&2; exit 1; }
  rm /home/ci/months/untracked
  others=$(find /home/ci/months ! -user ci -print -quit)
  [ -z "$others" ] || { echo "sudo bash .ci/run left $others root's" >&2; exit 1; }
  echo "sudo bash .ci/run stops on an untracked file, and leaves the checkout the user's"
  # shellcheck disable=SC2016 # expanded by the user's shell
  "${as_ci[@]}" bash -c 'cd ~/months && bash .ci/run "$1"' - "$(this_release)/readme/build-and-run"
  echo "CI run by its user through sudo passes, and leaves the checkout the user's"
}

for preset in test asan clang lint; do
  step "workflow $preset" cmake --workflow --preset "$preset" &
done
wait_steps
step "the end-to-end tables ran strict" strict_tables build/test build/asan build/clang
step "the strict mode fails a skipped case" strict_mode
step "formatting, linters and names" style
promised "formatting, linters and names" 'shellcheck: .* are clean' 'pyflakes: .*\.ci/.*\.py .* are clean' '^names: every file'
step "a PATH with only Python, CMake and CTest" python_only
step "Ninja Multi-Config" multi_config
step "a packager's flags" packager_flags
promised "a packager's flags" "CXXFLAGS and LDFLAGS reach the build" "the packager's _FORTIFY_SOURCE is kept"
step "dist stops on an UNRELEASED entry" unreleased_entry
step "README.md names every preset" readme_presets
step "CI run by a user through sudo" through_sudo
promised "CI run by a user through sudo" "^100% tests passed, 0 tests failed out of 3$" 'leaves the checkout the user.s' '^sudo bash .ci/run stops on'

echo "tests: passed"
