#!/usr/bin/env bash
# The job ARCH: an architecture of cmake/architectures on this Debian release. Its
# builds, once: the workflows of its packages and of its static download, with their
# tests (for another architecture under qemu-user), and on this machine's own
# architecture the release workflow too. Then each check reads those builds:
# - the table's facts against Debian's own tools, and its baseline CPU;
# - the .deb and the .rpm, each with its platform's checker, the months inside for the
#   hardening of the system's own programs and against the twelve lines on the
#   baseline CPU (once where the two hold the same bytes), the licence, the mode, the
#   checksum; the static download likewise, read from the program itself;
# - README.md's table of machines: each build of this architecture that it names run
#   on qemu-user's model of the machine's CPU, printing the twelve lines, or dying of
#   an illegal instruction where the table says that it dies there;
# - on this machine's own architecture: piuparts, with the upgrade from the release
#   before where the changelog has one; bench/startup; and reproducible's further
#   builds, and that it fails where its build fails;
# - reproducible (.ci/lib/checks.sh): reprotest's build must give the files of the
#   build that was checked.
# Each step's log is in CI_LOGS. Runs as root in the root that .ci/run gives it, or by
# hand on a Debian machine that may take what the job installs.
# Usage: bash .ci/arch.sh [RELEASE/]ARCH   as in .ci/run --list: trixie/armhf, or armhf
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib/steps.sh
source .ci/lib/facts.sh
source .ci/lib/table.sh
source .ci/lib/machine.sh
source .ci/lib/checks.sh
what=$(job_name "${1:?usage: .ci/arch.sh [RELEASE/]ARCH}")
job_start "$what"
line=$(architectures debian rpm qemu triplet cpu feature packages static | awk -v arch="$what" '$1 == arch')
[ -n "$line" ] || { echo "arch: Debian $(this_release) carries no architecture $what" >&2; exit 2; }
read -r arch rpm_arch qemu triplet cpu feature packages static <<<"$line"
native=$(dpkg --print-architecture)
expected=$PWD/tests/months.expected
# A glob that matches nothing is no file.
shopt -s nullglob
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# What this hardening-check can be told to leave out.
hardening_options=$(hardening-check --help 2>&1 || true) # it exits 1 after its help

# The program in a package is installed executable by all and writable by root alone:
# MODE is its mode as the package lists it.
check_program_mode() { # PACKAGE MODE
  [ "$2" = -rwxr-xr-x ] || { echo "$1: months is installed with mode $2, not -rwxr-xr-x" >&2; exit 1; }
  echo "$1: months is installed -rwxr-xr-x"
}

# Runs PROGRAM under qemu-user on the baseline CPU of its architecture, as on the
# oldest machine that the architecture's packages promise to run on: code tuned for a
# newer CPU than that dies of an illegal instruction.
on_baseline_cpu() { # NAME PROGRAM QEMU CPU [QEMU_OPTION...]
  local name=$1 program=$2 qemu=$3 cpu=$4
  shift 4
  "qemu-$qemu" -cpu "$cpu" "$@" "$program" >"$tmp/out" ||
    { echo "$name: months fails on the baseline CPU ($cpu)" >&2; exit 1; }
  cmp "$tmp/out" "$expected" || { echo "$name: months does not print the twelve lines" >&2; exit 1; }
  echo "$name: months prints the twelve lines on the baseline CPU ($cpu)"
}

# The hardening that the README promises, read from the build of PRESET for the
# architecture ARCH, where months is not yet stripped, and from the flags it was
# compiled with: stack-clash protection, FORTIFY at level 3 (glibc 2.34 and later, as on
# Debian 12 and 13), and the architecture's own options (flags); and in months' own
# functions, main and fill_month_table, where the table names a landing mark, that each
# begins at one, and where it names a signing instruction, that main signs its return
# address with it.
check_build_hardening() { # PRESET ARCH
  local preset=$1 line flags code flag function triplet arch_flags landing signs
  line=$(architectures debian triplet flags landing signs | awk -v arch="$2" '$1 == arch')
  read -r _ triplet arch_flags landing signs <<<"$line"
  flags=$(grep '^CXX_FLAGS' "build/$preset/CMakeFiles/months.dir/flags.make")
  for flag in -fstack-clash-protection -D_FORTIFY_SOURCE=3 ${arch_flags//,/ }; do
    [ "$flag" = - ] && continue
    grep -qw -- "$flag" <<<"$flags" || { echo "build/$preset: months compiled without $flag" >&2; exit 1; }
  done
  code=$("$(objdump_for "$2" "$triplet")" -d "build/$preset/months")
  if [ "$landing" != - ]; then
    for function in main _Z16fill_month_table; do
      grep -A1 -E "^[0-9a-f]+ <${function}[^>]*>:$" <<<"$code" | tail -n 1 | grep -qE "\s$landing$" ||
        { echo "build/$preset: $function does not begin at a landing mark ($landing)" >&2; exit 1; }
    done
  fi
  if [ "$signs" != - ]; then
    grep -qE "\s$signs$" <<<"$(sed -n '/<main>:$/,/^$/p' <<<"$code")" ||
      { echo "build/$preset: main does not sign its return address ($signs)" >&2; exit 1; }
  fi
  echo "build/$preset: compiled with -fstack-clash-protection -D_FORTIFY_SOURCE=3 ${arch_flags//,/ }; landing marks $landing, signing $signs"
}

# The release whose own tools give the facts of cmake/architectures, as its header
# says: this job checks them there, and must be able to.
TABLE_RELEASE=trixie

# The facts of ARCH's line of cmake/architectures that the checks here rely on, each
# against what the system's own tools say: the triplet, as dpkg-architecture names it;
# the rpm name, one that rpm knows; the flags, exactly those that Debian's
# dpkg-buildflags adds there for its "branch" hardening, where it has that feature (Debian
# 13, whose flags the table holds: there it must); the landing mark, which the
# architecture's compiler puts at the start of a function with the flags and not
# without them, and which must be named wherever the flags change how functions begin;
# the signing instruction, which it puts into a function that calls another with the
# flags and not without; and the feature, which hardening-check must know.
check_table_facts() { # ARCH
  local arch=$1 rpm triplet flags landing signs feature line want with without
  line=$(architectures debian rpm triplet flags landing signs feature | awk -v arch="$arch" '$1 == arch')
  read -r _ rpm triplet flags landing signs feature <<<"$line"
  want=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
  [ "$triplet" = "$want" ] || { echo "cmake/architectures: $arch's triplet is $triplet, where dpkg-architecture says $want" >&2; exit 1; }
  grep -qE "^arch_canon:\s+$rpm:" /usr/lib/rpm/rpmrc ||
    { echo "cmake/architectures: $arch's rpm name $rpm is no architecture of rpm's" >&2; exit 1; }
  flags=${flags//,/ }
  [ "$flags" != - ] || flags=
  if dpkg-buildflags --query-features hardening | grep -qx 'Feature: branch'; then
    want=$(comm -13 <(DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS=hardening=-all dpkg-buildflags --get CXXFLAGS 2>/dev/null | tr ' ' '\n' | sort) \
      <(DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS=hardening=-all,+branch dpkg-buildflags --get CXXFLAGS 2>/dev/null | tr ' ' '\n' | sort) | xargs)
    [ "$flags" = "$want" ] ||
      { echo "cmake/architectures: $arch's flags are \"$flags\", where dpkg-buildflags gives \"$want\"" >&2; exit 1; }
    grep -qw -- "--no$feature" <<<"$hardening_options" || [ "$feature" = - ] ||
      { echo "cmake/architectures: $arch's feature $feature is none that hardening-check knows" >&2; exit 1; }
    echo "cmake/architectures: $arch's flags \"$flags\" are dpkg-buildflags' own, its feature is hardening-check's"
  elif [ "$(this_release)" = "$TABLE_RELEASE" ]; then
    echo "dpkg-buildflags of Debian $TABLE_RELEASE has no branch feature: the table's flags cannot be checked" >&2
    exit 1
  else
    echo "cmake/architectures: $arch's flags are Debian $TABLE_RELEASE's, checked there: this dpkg-buildflags has no branch feature"
  fi
  # The first instruction of a function that calls none and of one that calls another,
  # and the other's whole code, compiled with OPTIONS by the architecture's compiler.
  compiled() { # OPTION...
    local code
    printf 'void g();\nvoid leaf(int *p) { *p = 1; }\nvoid calls() { g(); g(); }\n' >"$tmp/fn.cpp"
    "$(compiler_for "$arch" "$triplet")" -O2 -c "$tmp/fn.cpp" -o "$tmp/fn.o" "$@"
    code=$("$(objdump_for "$arch" "$triplet")" -d --no-show-raw-insn "$tmp/fn.o")
    for function in _Z4leafPi _Z5callsv; do
      grep -A1 -E "^[0-9a-f]+ <$function>:$" <<<"$code" | tail -n 1 | awk '{ $1 = ""; print }'
    done
    sed -n '/<_Z5callsv>:$/,/^$/p' <<<"$code"
  }
  # shellcheck disable=SC2086 # options
  with=$(compiled $flags)
  without=$(compiled)
  if [ "$landing" = - ]; then
    [ "$(head -n 2 <<<"$with")" = "$(head -n 2 <<<"$without")" ] || {
      echo "cmake/architectures: $arch's flags change how a function begins, $(head -n 2 <<<"$with" | xargs), but the line names no landing mark" >&2
      exit 1
    }
  else
    if head -n 2 <<<"$with" | grep -qvE "^\s*$landing(\s|$)"; then
      echo "cmake/architectures: with $arch's flags, a function does not begin at $landing: $(head -n 2 <<<"$with" | xargs)" >&2
      exit 1
    fi
    if head -n 2 <<<"$without" | grep -qE "^\s*$landing(\s|$)"; then
      echo "cmake/architectures: $arch's landing mark $landing begins a function without its flags too" >&2
      exit 1
    fi
  fi
  if [ "$signs" != - ] && ! { grep -qE "\s$signs$" <<<"$with" && ! grep -qE "\s$signs$" <<<"$without"; }; then
    echo "cmake/architectures: $arch's flags do not make a function sign its return address with $signs" >&2
    exit 1
  fi
  echo "cmake/architectures: $arch's triplet $triplet, rpm name $rpm, landing mark $landing and signing $signs hold"
}

# For each architecture, a newer qemu model, and instructions that Debian's baseline
# CPU there lacks and the next CPUs have, a line each: a name, the signal that qemu-user
# kills a program with for it where the CPU lacks it, the assembly, and the registers
# it changes. qemu-user does not refuse every instruction that its model lacks (on
# s390x, of the facilities after the z196 only the vector one), nor can it take every
# feature from a model: the table's header names those that it leaves in.
baseline_probes() { # ARCH
  case $1 in
    amd64) # x86-64's first level lacks the second's
      cat <<'END'
newer Nehalem
POPCNT ILL popcnt %%rax, %%rax|rax
SSE3 ILL haddpd %%xmm0, %%xmm0|xmm0
SSSE3 ILL pshufb %%xmm0, %%xmm0|xmm0
SSE4.1 ILL pmulld %%xmm0, %%xmm0|xmm0
SSE4.2 ILL crc32q %%rax, %%rax|rax
LAHF ILL lahf|rax
CMPXCHG16B ILL mov %%rsp, %%r11; sub $32, %%rsp; and $-16, %%rsp; xor %%eax, %%eax; xor %%edx, %%edx; cmpxchg16b (%%rsp); mov %%r11, %%rsp|rax,rdx,rbx,rcx,r11
END
      ;;
    arm64) # ARMv8.0 lacks ARMv8.1's atomics and rounding multiply-accumulate
      cat <<'END'
newer cortex-a76
LSE ILL .arch armv8.1-a\n sub sp, sp, #16\n ldadd wzr, w2, [sp]\n add sp, sp, #16|x2
RDM ILL .arch armv8.1-a\n sqrdmlah v0.4s, v0.4s, v0.4s|v0
END
      ;;
    armhf) # ARMv7-A lacks the hardware divide of the Cortex-A7 and A15
      printf '%s\n' 'newer cortex-a15' 'SDIV ILL .arch armv7ve\n sdiv r0, r0, r0|r0'
      ;;
    armel) # ARMv5TE lacks ARMv6's
      printf '%s\n' 'newer arm1136' 'REV ILL .arch armv6\n rev r0, r0|r0' 'UXTB ILL .arch armv6\n uxtb r0, r0|r0'
      ;;
    ppc64el) # POWER8 lacks POWER9's
      printf '%s\n' 'newer power9' 'CNTTZD ILL .machine power9\n cnttzd 3, 3|r3' 'MADDLD ILL .machine power9\n maddld 3, 3, 3, 3|r3'
      ;;
    s390x) # the z196 lacks the z13's vector facility, which qemu-user reports as the
      # data exception that it is (SIGFPE), where Linux sends SIGILL
      printf '%s\n' 'newer max' 'VECTOR FPE .machine z13\n vlr %%v0, %%v0|'
      ;;
    riscv64) # RV64GC lacks the bit manipulation and vectors of RVA22 and RVA23
      cat <<'END'
newer max
ZBA ILL .option push\n .option arch, +zba\n sh1add a0, a0, a0\n .option pop|a0
ZBB ILL .option push\n .option arch, +zbb\n cpop a0, a0\n .option pop|a0
V ILL .option push\n .option arch, +v\n vsetvli t0, zero, e8, m1, ta, ma\n .option pop|t0
END
      ;;
    *) return 1 ;;
  esac
}

# The model of ARCH's baseline CPU that the table names, CPU, is no newer than that
# baseline: a probe, built by the architecture's compiler, runs each instruction of
# baseline_probes, which must kill it under CPU and run under the newer model, which
# shows that the probe itself can pass.
check_baseline_cpu() { # ARCH QEMU TRIPLET CPU
  local arch=$1 qemu=$2 triplet=$3 cpu=$4 probes newer name signal code clobbers status lacks=()
  probes=$(baseline_probes "$arch") ||
    { echo "cmake/architectures: no probe of $arch's baseline CPU (baseline_probes, .ci/arch.sh)" >&2; exit 1; }
  newer=$(sed -n 's/^newer //p' <<<"$probes")
  probes=$(sed '/^newer /d' <<<"$probes")
  {
    echo '#include <cstring>'
    echo 'int main(int argc, char **argv)'
    echo '{'
    while read -r name signal code; do
      clobbers=${code##*|}
      clobbers=${clobbers:+, \"${clobbers//,/\", \"}\"}
      printf '    if (argc == 2 && std::strcmp(argv[1], "%s") == 0) {\n' "$name"
      printf '        asm volatile("%s" ::: "memory"%s);\n        return 0;\n    }\n' "${code%|*}" "$clobbers"
    done <<<"$probes"
    echo '    return 2;'
    echo '}'
  } >"$tmp/probe-$arch.cpp"
  "$(compiler_for "$arch" "$triplet")" -O0 -static -o "$tmp/probe-$arch" "$tmp/probe-$arch.cpp"
  while read -r name signal code; do
    # (In a shell of its own, which says nothing of the signal.)
    status=$(sh -c '"$@" </dev/null >/dev/null 2>&1; echo $?' - "qemu-$qemu" -cpu "$cpu" "$tmp/probe-$arch" "$name" 2>/dev/null)
    ((status == 128 + $(kill -l "$signal"))) || {
      echo "cmake/architectures: $arch's baseline CPU ($cpu) is newer than Debian's: it runs $name (status $status, not SIG$signal)" >&2
      exit 1
    }
    "qemu-$qemu" -cpu "$newer" "$tmp/probe-$arch" "$name" </dev/null ||
      { echo "cmake/architectures: the probe of $arch's $name fails on $newer too: it proves nothing" >&2; exit 1; }
    lacks+=("$name")
  done <<<"$probes"
  echo "cmake/architectures: $arch's baseline CPU ($cpu) is no newer than Debian's: it lacks ${lacks[*]}, which $newer runs"
}

# The C library's start files, for ARCH: this machine's own, or the cross compiler's.
start_files() { # ARCH TRIPLET
  if [ "$1" = "$native" ]; then echo "/usr/lib/$2"; else echo "/usr/$2/lib"; fi
}

# The objdump that reads ARCH's programs: this machine's own, or the cross tools'.
objdump_for() { # ARCH TRIPLET
  if [ "$1" = "$native" ]; then echo objdump; else echo "$2-objdump"; fi
}

# The compiler of ARCH's programs: this machine's own, or the cross compiler.
compiler_for() { # ARCH TRIPLET
  if [ "$1" = "$native" ]; then echo g++; else echo "$2-g++"; fi
}

# Stack-clash protection shows only in a frame larger than a page, which months has
# none of: the build of PRESET, with its own compiler and flags, probes such a frame,
# which the same without -fstack-clash-protection does not. Where the compiler probes
# none even when asked (riscv64's GCC 14 takes the option and does nothing), the
# architecture has no such protection, and README.md must say so.
check_stack_clash() { # PRESET ARCH TRIPLET
  local compiler flags plain arch=$2 triplet=$3
  compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "build/$1"/CMakeFiles/*/CMakeCXXCompiler.cmake)
  [ -n "$compiler" ] || { echo "build/$1: no compiler found" >&2; exit 1; }
  flags=$(sed -n 's/^CXX_FLAGS = //p' "build/$1/CMakeFiles/months.dir/flags.make")
  printf 'void use(char *);\nvoid big() { char frame[1 << 20]; use(frame); }\n' >"$tmp/big.cpp"
  # The code of big, compiled with the build's flags and OPTIONS.
  big() { # OPTION...
    # shellcheck disable=SC2086 # flags
    "$compiler" $flags "$@" -c "$tmp/big.cpp" -o "$tmp/big.o"
    "$(objdump_for "$arch" "$triplet")" -d --no-show-raw-insn "$tmp/big.o" | sed 1,3d
  }
  plain=$(big -fno-stack-clash-protection)
  if [ "$(big -fstack-clash-protection)" = "$plain" ]; then
    tr -s ' \n' ' ' <README.md | grep -qF "no stack-clash protection on $2" ||
      { echo "build/$1: $compiler probes no large frame, but README.md does not say \"no stack-clash protection on $2\"" >&2; exit 1; }
    echo "build/$1: its compiler probes no large frame, even when asked: no stack-clash protection on $2, as README.md says"
  elif [ "$(big)" = "$plain" ]; then
    echo "build/$1: its compiler and flags do not probe a large frame: no stack-clash protection" >&2
    exit 1
  else
    echo "build/$1: its compiler and flags probe a large frame"
  fi
}

# Runs the months in DIR, on its architecture's baseline CPU, and checks that it is
# hardened as the system's own programs are.
check_months() { # NAME DIR ARCH QEMU TRIPLET CPU FEATURE
  local name=$1 dir=$2 arch=$3 qemu=$4 triplet=$5 cpu=$6 feature=$7 libraries=/
  [ "$arch" = "$native" ] || libraries=/usr/$triplet
  on_baseline_cpu "$name" "$dir/usr/bin/months" "$qemu" "$cpu" -L "$libraries"
  # The note on the whole file that hardening-check reads for control-flow marks (x86-64:
  # IBT, SHSTK) or branch protection (arm64: BTI, PAC), its "feature", is asked of it
  # where the architecture has that feature, and where the C library's start files that
  # it is linked with carry that note too, as Debian 13's arm64 ones do and Debian 12's
  # do not. Months' own code has the marks either way (check_build_hardening).
  # hardening-check 2.23 (Debian 12) knows no branch protection.
  local protection skip=() note=no
  if grep -qE 'feature: .*(IBT|BTI)' <(readelf -n "$(start_files "$arch" "$triplet")/crt1.o"); then
    note=yes
  fi
  for protection in cfprotection branchprotection; do
    grep -q "no$protection" <<<"$hardening_options" || continue
    [ "$protection" = "$feature" ] && [ "$note" = yes ] || skip+=("--no$protection")
  done
  # hardening-check disassembles with the objdump on its PATH: the architecture's own.
  # Nothing it reports may be unknown, but stack-clash protection (check_stack_clash).
  local tools=$tmp/tools-$arch report
  mkdir -p "$tools"
  ln -sf "$(command -v "$(objdump_for "$arch" "$triplet")")" "$tools/objdump"
  echo "$name: hardening-check ${skip[*]}"
  report=$(PATH="$tools:$PATH" hardening-check "${skip[@]}" "$dir/usr/bin/months" 2>&1) ||
    { echo "$report"; echo "$name: hardening-check failed" >&2; exit 1; }
  echo "$report"
  if grep -v '^ Stack clash protection: unknown' <<<"$report" | grep -qiE 'unknown|objdump|disassemble'; then
    echo "$name: hardening-check could not read all of months: unknown is no pass" >&2
    exit 1
  fi
  # Stripped as dh_strip strips: no compiler's notes either.
  if readelf -S "$dir/usr/bin/months" | grep -q '\.comment'; then
    echo "$name: months keeps its .comment section" >&2
    exit 1
  fi
}

# The .deb: lintian with no error or warning; the architecture and the dependencies
# that dpkg-shlibdeps gives, which here, where the C library is installed, it can.
check_deb() {
  local debs=("build/$packages"/*.deb) deb depends needed owners depends_on shlibdeps
  ((${#debs[@]} == 1)) || { echo "build/$packages: not one .deb" >&2; exit 1; }
  deb=${debs[0]}
  lintian --fail-on error,warning "$deb"
  echo "$deb: lintian passed"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ]
  depends=$(dpkg-deb -f "$deb" Depends)
  dpkg-deb -x "$deb" "$tmp/deb"
  # Every library that months needs is in a package that it depends on, and it
  # depends on no other: the packages that install each, here or in the cross
  # compiler's (libc6-armhf-cross: libc6), as dpkg's database says.
  needed=$(readelf -dW "$tmp/deb/usr/bin/months" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  [ -n "$needed" ] || { echo "$deb: months needs no library" >&2; exit 1; }
  owners=$(for library in $needed; do
    dpkg -S "*/$library" 2>/dev/null | grep -F "/$triplet/" | sed 's/: .*//; s/:.*//' | sed "s/-$arch-cross\$//" | sort -u |
      awk -v library="$library" 'END { if (NR != 1) { print "no one package holds " library > "/dev/stderr"; exit 1 } } { print }'
  done | sort -u | xargs)
  depends_on=$(sed 's/ ([^)]*)//g; s/,//g' <<<"$depends" | tr ' ' '\n' | sort -u | xargs)
  [ "$owners" = "$depends_on" ] ||
    { echo "$deb: depends on $depends, where the libraries that months needs ($(xargs <<<"$needed")) are in $owners" >&2; exit 1; }
  echo "$deb: depends on the packages of the libraries that months needs, $(xargs <<<"$needed"): $owners"
  check_program_mode "$deb" "$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/months" { print $1 }')"
  if [ "$arch" = "$native" ]; then
    mkdir -p "$tmp/shlibdeps/debian"
    printf 'Source: months\n\nPackage: months\nArchitecture: any\n' >"$tmp/shlibdeps/debian/control"
    shlibdeps=$(cd "$tmp/shlibdeps" && dpkg-shlibdeps -O "$tmp/deb/usr/bin/months" 2>/dev/null)
    [ "$shlibdeps" = "shlibs:Depends=$depends" ] ||
      { echo "$deb: depends on $depends, where dpkg-shlibdeps says ${shlibdeps#*=}" >&2; exit 1; }
    echo "$deb: depends on $depends, as dpkg-shlibdeps says"
  fi
  check_build_hardening "$packages" "$arch"
  check_stack_clash "$packages" "$arch" "$triplet"
  check_months "$deb" "$tmp/deb" "$arch" "$qemu" "$triplet" "$cpu" "$feature"
  check_licence "$deb" "$tmp/deb/usr/share/doc/months/copyright"

  # The .rpm: rpmlint clean, the architecture rpm's name for the same, and the licence
  # marked as one. Its months comes from the same build and staging as the .deb's:
  # where it is the same bytes, what was checked of those holds of it.
  local rpms=("build/$packages"/*.rpm) rpm
  ((${#rpms[@]} == 1)) || { echo "build/$packages: not one .rpm" >&2; exit 1; }
  rpm=${rpms[0]}
  rpmlint_clean "$rpm"
  [ "$(rpm -qp --qf '%{ARCH}' "$rpm")" = "$rpm_arch" ]
  [ "$(rpm -qp --licensefiles "$rpm")" = /usr/share/doc/months/copyright ]
  check_program_mode "$rpm" "$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" |
    awk '$2 == "/usr/bin/months" { print $1 }')"
  mkdir "$tmp/rpm"
  rpm2cpio "$rpm" | (cd "$tmp/rpm" && cpio -idm --quiet)
  if cmp -s "$tmp/deb/usr/bin/months" "$tmp/rpm/usr/bin/months"; then
    echo "$rpm: months is the .deb's, byte for byte: its hardening and baseline CPU are checked once"
  else
    check_months "$rpm" "$tmp/rpm" "$arch" "$qemu" "$triplet" "$cpu" "$feature"
  fi
  check_licence "$rpm" "$tmp/rpm/usr/share/doc/months/copyright"
}

# piuparts, as Debian tests every package: this machine's .deb installed, removed and
# purged in a fresh root of this release, nothing left behind; and, where the changelog
# has a release before the newest, installed from an archive that holds that release's
# .deb, built from its commit, then upgraded to this one and purged.
check_piuparts() {
  local release mirror chroot previous upgrade=() before version deb
  release=$(this_release)
  mirror=$(debian_mirror)
  chroot=$(piuparts_root "$tmp")
  previous=$(previous_release_commit)
  if [ -n "$previous" ]; then
    git clone -q . "$tmp/previous"
    (
      cd "$tmp/previous"
      git checkout -q "$previous"
      cmake --preset "$packages" -DBUILD_TESTING=OFF && cmake --build --preset "$packages" && cpack --preset "$packages"
    )
    mkdir "$tmp/archive"
    cp "$tmp/previous/build/$packages"/*.deb "$tmp/archive/"
    # The release before, as the changelog's reader names it, and no other.
    before=$(changelog previous)
    version=$(dpkg-deb -f "$tmp/archive"/*.deb Version)
    [ "$version" = "$before" ] ||
      { echo "piuparts: the release before is $before, but the commit taken for it, $previous, makes $version" >&2; exit 1; }
    (cd "$tmp/archive" && dpkg-scanpackages . >Packages)
    upgrade=(--bindmount="$tmp/archive" --extra-repo="deb [trusted=yes] file://$tmp/archive ./")
    echo "piuparts: the previous release, from $previous: $(cd "$tmp/archive" && echo *.deb)"
  else
    echo "piuparts: the changelog has one release: no upgrade to test"
  fi
  deb=$(echo "build/$packages"/*.deb)
  as_root piuparts -d "$release" ${mirror:+-m "$mirror"} "$chroot" "${upgrade[@]}" -l "$tmp/piuparts.log" "$deb" ||
    { cat "$tmp/piuparts.log"; echo "$deb: piuparts failed" >&2; exit 1; }
  cat "$tmp/piuparts.log"
  version=$(changelog version)
  [ -z "$previous" ] || piuparts_upgraded "$tmp/piuparts.log" "$before" "$version"
  echo "$deb: piuparts passed"
}

# The static download holds the install tree under one top folder; its months is
# static-pie where the C library has start files for it (rcrt1.o), else static,
# hardened, and runs with no other file at all: natively in an empty root directory,
# and under qemu-user with no library path.
check_static() {
  local tarballs=("build/$static"/*.tar.gz) tarball dir file months kind main call
  ((${#tarballs[@]} == 1)) || { echo "build/$static: not one .tar.gz" >&2; exit 1; }
  tarball=${tarballs[0]}
  dir=$tmp/$(basename "$tarball" .tar.gz)
  tar -xzf "$tarball" -C "$tmp"
  for file in bin/months share/man/man1/months.1 share/doc/months/LICENSE share/doc/months/README.md share/months/uninstall.sh; do
    [ -f "$dir/$file" ] || { echo "$tarball: no $file inside" >&2; exit 1; }
  done
  check_licence "$tarball" "$dir/share/doc/months/LICENSE"
  check_program_mode "$tarball" "$(tar -tvzf "$tarball" | awk '$6 ~ /\/bin\/months$/ { print $1 }')"
  check_build_hardening "$static" "$arch"
  check_stack_clash "$static" "$arch" "$triplet"
  # hardening-check reads what a program imports, and a static one imports nothing: the
  # same properties, read from the program itself. Static-pie, read-only relocations
  # bound at start, or static, where nothing is bound; and in main, before it was
  # stripped, the FORTIFY print and the stack protector's check.
  months=$dir/bin/months
  if [ -e "$(start_files "$arch" "$triplet")/rcrt1.o" ]; then
    file "$months" | grep -q 'static-pie linked' || { echo "$tarball: months is not static-pie" >&2; exit 1; }
    readelf -d "$months" | grep -q 'FLAGS.*BIND_NOW' || { echo "$tarball: not bound at start" >&2; exit 1; }
    kind="static-pie, bound at start"
  else
    file "$months" | grep -q 'statically linked' || { echo "$tarball: months is not static" >&2; exit 1; }
    kind="static (no static-pie start files in this C library)"
  fi
  readelf -lW "$months" | grep -q GNU_RELRO || { echo "$tarball: no RELRO" >&2; exit 1; }
  main=$("$(objdump_for "$arch" "$triplet")" -d --disassemble=main "build/$static/months")
  # (On ppc64el a call goes to the local entry point, some bytes in.)
  for call in ___printf_chk __stack_chk_fail; do
    grep -qE "<$call(\+0x[0-9a-f]+)?>" <<<"$main" || { echo "$tarball: main does not call $call" >&2; exit 1; }
  done
  echo "$tarball: months is $kind, with RELRO, FORTIFY and stack protector"
  if [ "$arch" = "$native" ]; then
    mkdir "$tmp/empty"
    cp "$months" "$tmp/empty/"
    as_root chroot "$tmp/empty" /months >"$tmp/out"
    cmp "$tmp/out" "$expected" || { echo "$tarball: months does not print the twelve lines" >&2; exit 1; }
    echo "$tarball: months prints the twelve lines in an empty root directory"
  fi
  on_baseline_cpu "$tarball" "$months" "$qemu" "$cpu"
}

# qemu-user's model of each CPU that README.md's table of machines names, a line each:
# the qemu that runs the builds of a column, the model, and the CPU as the table names
# it. "=ARCH" is ARCH's baseline CPU in cmake/architectures, for a CPU that is that
# baseline itself. qemu-arm has no Cortex-A53, A72 or A76, which qemu-aarch64 models as
# the 64-bit cores that they are: for the 32-bit systems that they also run, qemu-arm's
# max, an ARMv8-A core in AArch32, stands in. Its ARM926 is an ARMv5TE core, as those
# of ARMv5 boards are (Marvell's Feroceon, say).
machine_models() {
  cat <<'END'
arm     arm1176     ARM1176
arm     cortex-a7   Cortex-A7
arm     max         Cortex-A53
arm     max         Cortex-A72
arm     max         Cortex-A76
arm     arm926      ARMv5TE
aarch64 cortex-a53  Cortex-A53
aarch64 cortex-a72  Cortex-A72
aarch64 cortex-a76  Cortex-A76
aarch64 neoverse-n1 Neoverse N1
x86_64  =amd64      x86-64
ppc64le =ppc64el    POWER8
s390x   =s390x      z196
riscv64 =riscv64    RV64GC
END
}

# README.md's table of machines, the first of its section, a line a row joined by tabs:
# the machine, its CPU, and for each column of a system, its bits and the cell ("-"
# where empty).
readme_machines() {
  awk -F '|' -v want="Raspberry Pi and other machines" '
    /^#+ / { heading = $0; sub(/^#+ /, "", heading); in_section = heading == want; found += in_section; next }
    in_section && header && !/^\|/ { in_section = 0 }
    !in_section || !/^\|/ { next }
    { for (i = 2; i < NF; i++) { cell[i] = $i; gsub(/^ +| +$/, "", cell[i]); if (cell[i] == "") cell[i] = "-" } }
    !header {
      header = 1
      for (i = 2; i < NF; i++) {
        if (cell[i] == "Machine") machine = i
        if (cell[i] == "CPU") cpu = i
        if (cell[i] ~ /^[0-9]+-bit system$/) { bits[i] = cell[i] + 0; systems++ }
      }
      next
    }
    /^\|( *:?-+:? *\|)+$/ { next }
    {
      line = cell[machine] "\t" cell[cpu]
      for (i = 2; i < NF; i++) if (i in bits) line = line "\t" bits[i] " " cell[i]
      print line
      rows++
    }
    END {
      if (!found) { print "README.md: no section \"" want "\"" > "/dev/stderr"; exit 1 }
      if (!machine || !cpu || !systems || !rows) {
        print "README.md: \"" want "\" has no table of machines, with the columns Machine, CPU and N-bit system" > "/dev/stderr"
        exit 1
      }
    }' README.md
}

# Each claim of README.md's table of machines about this architecture's builds, shown
# on qemu-user's model of the machine's CPU (machine_models): a build that a cell names
# runs there and prints the twelve lines, and one that it says "installs, but dies"
# (after a ";") dies of an illegal instruction. Every row is read in every
# architecture's job, and fails it: a CPU with no model, a build that is no
# architecture's, a 64-bit build in the 32-bit column or the reverse, a row that names
# no build, a claim that is neither.
check_machines() {
  local rows fields machine cpu cell bits parts i claim names name named model note status shown=0
  local a q c p s b libraries=/ help options
  local -A build_of=() baseline=()
  [ "$arch" = "$native" ] || libraries=/usr/$triplet
  while read -r a q c p s _; do
    bits=$(dpkg-architecture -a"$a" -qDEB_HOST_ARCH_BITS 2>/dev/null)
    build_of[$p]="$a $q $bits" build_of[$s]="$a $q $bits" baseline[$a]=$c
  done <<<"$(architecture_lines debian qemu cpu packages static)"
  rows=$(readme_machines)
  while IFS=$'\t' read -r -a fields; do
    machine=${fields[0]} cpu=${fields[1]} named=0
    machine_models | awk -v cpu="$cpu" '{ $1 = $2 = ""; sub(/^ +/, "") } $0 == cpu { found = 1 } END { exit !found }' ||
      { echo "README.md: row \"$machine\": no qemu model of its CPU, $cpu (machine_models, .ci/arch.sh)" >&2; exit 1; }
    for cell in "${fields[@]:2}"; do
      bits=${cell%% *} cell=${cell#* }
      IFS=';' read -r -a parts <<<"$cell"
      # shellcheck disable=SC2016 # Markdown's backquotes, not commands
      for i in "${!parts[@]}"; do
        claim=runs
        if ((i)); then
          [[ ${parts[i]} == *"installs, but dies"* ]] ||
            { echo "README.md: row \"$machine\": \"${parts[i]# }\" says neither that a build runs nor that it dies" >&2; exit 1; }
          claim=dies
        elif [ -n "$(sed 's/`[^`]*`//g; s/[ ,]//g; s/^-$//' <<<"${parts[i]}")" ]; then
          echo "README.md: row \"$machine\": \"${parts[i]}\" is not a list of builds" >&2
          exit 1
        fi
        mapfile -t names < <(awk -F '`' '{ for (i = 2; i < NF; i += 2) print $i }' <<<"${parts[i]}")
        for name in "${names[@]}"; do
          [ -n "${build_of[$name]:-}" ] ||
            { echo "README.md: row \"$machine\": $name is no architecture's build (packages, static: cmake/architectures)" >&2; exit 1; }
          read -r a q b <<<"${build_of[$name]}"
          [ "$b" = "$bits" ] || { echo "README.md: row \"$machine\": $name is a $b-bit build, in the $bits-bit column" >&2; exit 1; }
          model=$(machine_models | awk -v qemu="$q" -v cpu="$cpu" '{ m = $2; q = $1; $1 = $2 = ""; sub(/^ +/, "") } q == qemu && $0 == cpu { print m }')
          [ -n "$model" ] ||
            { echo "README.md: row \"$machine\": $name runs under qemu-$q, which has no model of $cpu (machine_models, .ci/arch.sh)" >&2; exit 1; }
          named=$((named + 1))
          [ "$a" = "$arch" ] || continue
          [[ $model != =* ]] || model=${baseline[${model#=}]}
          note=
          if [ "$model" = max ]; then
            help=$("qemu-$q" -cpu help 2>&1 || true) # qemu-user exits 1 after its list
            grep -qw max <<<"$help" || { echo "qemu-$q lists no max: $help" >&2; exit 1; }
            ! grep -qiw -- "$cpu" <<<"$help" ||
              { echo "qemu-$q has a model of $cpu now: machine_models, .ci/arch.sh, should name it" >&2; exit 1; }
            note=": qemu-$q has no $cpu, and its max, an ARMv8-A core in AArch32, stands in"
          fi
          options=()
          [ "$name" != "$packages" ] || options=(-L "$libraries")
          # (In a shell of its own, which says nothing of the signal.)
          status=$(sh -c 'out=$1; shift; "$@" </dev/null >"$out" 2>"$out.err"; echo $?' - "$tmp/out" \
            "qemu-$q" -cpu "$model" "${options[@]}" "build/$name/months")
          case $claim/$status in
            runs/0)
              cmp -s "$tmp/out" "$expected" ||
                { echo "$machine ($cpu, $model$note): $name does not print the twelve lines" >&2; exit 1; }
              echo "$machine ($cpu, $model$note): $name runs" ;;
            dies/132) echo "$machine ($cpu, $model$note): $name dies of SIGILL, as README.md says" ;;
            runs/*)
              echo "$machine ($cpu, $model$note): $name fails (status $status: $(head -n 1 "$tmp/out.err")), where README.md says it runs" >&2
              exit 1 ;;
            dies/*)
              echo "$machine ($cpu, $model$note): $name does not die of SIGILL (status $status), where README.md says it dies" >&2
              exit 1 ;;
          esac
          shown=$((shown + 1))
        done
      done
    done
    ((named)) || { echo "README.md: row \"$machine\" names no build" >&2; exit 1; }
  done <<<"$rows"
  echo "README.md's table of machines: every row read; $shown claims of $arch's builds shown"
}

# README.md's table of cross compilers, under "Raspberry Pi and other machines": the
# row of this architecture's builds names the compiler that they were made with here,
# g++-TRIPLET, and the static archive by the name that its build gave it; this
# machine's own has no row, since it needs no cross compiler.
check_cross_compiler() {
  local named="\`$packages\`, \`$static\`" row compiler archive made
  row=$(awk -F '|' -v want="Raspberry Pi and other machines" -v named="$named" '
    /^#+ / { heading = $0; sub(/^#+ /, "", heading); in_section = heading == want; next }
    in_section && /^\|/ { for (i = 2; i <= 4; i++) gsub(/^ +| +$/, "", $i)
      if ($2 == named) print $3 "\t" $4 }' README.md)
  if [ "$arch" = "$native" ]; then
    [ -z "$row" ] || { echo "README.md: a cross compiler for $named, this machine's own: $row" >&2; exit 1; }
    echo "README.md names no cross compiler for $named, this machine's own"
    return
  fi
  IFS=$'\t' read -r compiler archive <<<"$row"
  [[ $compiler == "\`g++-$triplet\`"* ]] ||
    { echo "README.md: the cross compiler of $named is \"$compiler\", not g++-$triplet, which built them" >&2; exit 1; }
  made=$(basename build/"$static"/*.tar.gz)
  [ "$archive" = "\`${made/$(changelog version)/<version>}\`" ] ||
    { echo "README.md: the static archive of $named is \"$archive\", where its build made $made" >&2; exit 1; }
  echo "README.md: the cross compiler of $named is g++-$triplet, which built them, and its archive $made"
}

# reproducible fails where reprotest's build fails: here on the first commit, which
# cannot build. Its build says so, as the user that reprotest builds as, on disorderfs;
# then reprotest ("... failed with status N").
check_reproducible_fails() {
  # (Its own log: the failures that it expects would be taken for the step's.)
  local log=$CI_LOGS/reproducible-on-the-first-commit.log
  # (In the background: in the condition of an if, set -e would not hold in it.)
  reproducible --commit "$(git rev-list --max-parents=0 HEAD)" "$packages" >"$log" 2>&1 &
  if wait $!; then
    echo "reproducible passed on a commit that cannot build; its log: $log" >&2
    exit 1
  fi
  if ! grep -q '^build.sh: a build failed' "$log" || ! grep -q '" failed with status [1-9]' "$log"; then
    echo "reproducible failed, but not in reprotest's build; its log: $log" >&2
    exit 1
  fi
  echo "reproducible fails where reprotest's build fails; its log: $log"
}

# The builds, at once, each checked once they are all made.
step "workflow $packages" cmake --workflow --preset "$packages" &
step "workflow $static" cmake --workflow --preset "$static" &
[ "$arch" != "$native" ] || step "workflow release" cmake --workflow --preset release &
wait_steps
# Those that have tests ran the table strict (the native packages' are the job tests').
tested=()
for preset in "$packages" "$static"; do
  if cmake --list-presets=test | grep -qF "\"$preset\""; then tested+=("build/$preset"); fi
done
step "the end-to-end tables ran strict" strict_tables "${tested[@]}"
promised "the end-to-end tables ran strict" 'passed, 0 failed'
if [ "$arch" = "$native" ]; then
  step "the release build prints the twelve lines" prints_the_months build/release/months
else
  # Distributions build the tests on each architecture they release, the fixture with
  # them: it compiles there.
  step "the fixture compiles for $arch" "$triplet-g++" -std=c++20 -Wall -Wextra -Werror -c tests/fixture/fail_syscall.cpp -o /dev/null
fi
check_table() {
  check_table_facts "$arch"
  check_baseline_cpu "$arch" "$qemu" "$triplet" "$cpu"
}
step "the table's facts and the baseline CPU" check_table
promised "the table's facts and the baseline CPU" "cmake/architectures: $arch's triplet" "baseline CPU .* is no newer than Debian.s"
step "the packages" check_deb
promised "the packages" "deb: lintian passed" "deb: depends on the packages of the libraries" "rpmlint: .* clean" \
  "probe a large frame|no stack-clash protection on $arch, as README" "deb: hardening-check" \
  "on the baseline CPU" "rpm: (hardening-check|months is the .deb's, byte for byte)"
step "the static download" check_static
promised "the static download" "static(-pie)?.*, with RELRO" "on the baseline CPU"
step "README.md's machines" check_machines
promised "README.md's machines" "every row read" "[)]: ($packages|$static) runs"
step "README.md's cross compilers" check_cross_compiler
promised "README.md's cross compilers" "README.md.*$static"
step "the checksums" checksums "build/$packages" "build/$static"
promised "the checksums" "its checksum holds"
further=()
if [ "$arch" = "$native" ]; then
  step piuparts check_piuparts
  promised piuparts "deb: piuparts passed"
  [ -z "$(changelog previous)" ] ||
    promised piuparts "piuparts: the previous release, from" "piuparts: months .* installed, upgraded to .* and purged"
  step bench/startup bash bench/startup
  promised bench/startup "targets met"
  further=(--further)
fi
step reproducible reproducible "${further[@]}" "$packages" "$static"
promised reproducible 'Reproduction successful' "reprotest's build makes the files of the build that was checked"
if ((${#further[@]})); then
  promised reproducible 'same on a tmpfs, from old sources: release/.*[.]deb' 'same under umask 077: release/.*[.]tar[.]gz'
  step "reproducible fails where its build fails" check_reproducible_fails
fi
echo "arch: $arch passed"
