# The table of jobs, .ci/jobs, and its one reader: its lines of each kind (table), its
# releases and the architectures that each carries, with their lines of
# cmake/architectures; every job of a whole run (ci_jobs), and a job's name, line and
# packages. README.md's sections, which SECTION expands to, are read in
# .ci/lib/facts.sh.
# shellcheck shell=bash

# The fields of the lines of .ci/jobs that begin with KIND (release, root or job), a
# line each, without the keyword.
table() { # KIND
  awk -v kind="$1" '$1 == kind { $1 = ""; sub(/^ +/, ""); print }' .ci/jobs
}

# The Debian releases of the table, the oldest first, a line each.
releases() {
  table release | cut -d' ' -f1
}

# The architectures that the Debian release RELEASE carries, by the table, on a line.
carried() { # RELEASE
  table release | awk -v release="$1" '$1 == release { $1 = ""; sub(/^ +/, ""); print; found = 1 }
    END { if (!found) { print ".ci/jobs: no release " release > "/dev/stderr"; exit 1 } }'
}

# Every architecture that months is packaged for, from cmake/architectures: the given
# columns of each, by the names that its first line gives them, then "here" where the
# Debian release (this_release) carries it, by its line of the table, else
# "elsewhere"; a line each.
architecture_lines() { # COLUMN...
  local carried
  carried=$(carried "$(this_release)")
  awk -v want="$*" -v carried=" $carried " '
    /^#/ || !NF { next }
    !heading { heading = 1; for (i = 1; i <= NF; i++) column[$i] = i; next }
    {
      n = split(want, names, " "); line = ""
      for (i = 1; i <= n; i++) {
        if (!(names[i] in column)) { print "cmake/architectures: no column " names[i] > "/dev/stderr"; exit 1 }
        line = line $(column[names[i]]) " "
      }
      print line (index(carried, " " $(column["debian"]) " ") ? "here" : "elsewhere")
    }' cmake/architectures
}

# The architectures of cmake/architectures that this machine's Debian release carries:
# the given columns of each, a line each.
architectures() { # COLUMN...
  local lines
  lines=$(architecture_lines "$@")
  sed -n 's/ here$//p' <<<"$lines"
}

# Every job of a whole run, a line each, from .ci/jobs, in its order and its releases'
# order: the job's full name (RELEASE/NAME), its root, its minutes, its script, and
# what it needs; ARCH and SECTION expanded from cmake/architectures and README.md, and
# in an ARCH job's needs, TRIPLET and ARCH too: on this machine's own architecture,
# whose compiler the roots hold, a package that names either is left out; on another,
# "+base", since piuparts runs on this one alone. A job's first line holds.
ci_jobs() {
  local release name releases root minutes script needs native arch triplet package kept from section
  native=$(dpkg --print-architecture)
  for release in $(releases); do
    while read -r name releases root minutes script needs; do
      [ "$releases" = all ] || [[ ,$releases, == *",$release,"* ]] || continue
      case $name in
        ARCH)
          while read -r arch triplet; do
            if [ "$arch" = "$native" ]; then
              from=$root kept=()
              for package in $needs; do
                [[ $package == *TRIPLET* || $package == *ARCH* ]] || kept+=("$package")
              done
            else
              from=${root%+base} package=${needs//TRIPLET/${triplet//_/-}}
              read -ra kept <<<"${package//ARCH/$arch}"
            fi
            echo "$release/$arch $from $minutes $script ${kept[*]:--}"
          done < <(CI_RELEASE=$release architectures debian triplet)
          ;;
        *SECTION) while read -r section; do echo "$release/${name%SECTION}$section $root $minutes $script $needs"; done < <(readme_sections sh | cut -f1) ;;
        *) echo "$release/$name $root $minutes $script $needs" ;;
      esac
    done < <(table job)
  done | awk '!seen[$1]++'
}

# JOB's name without its release, as the table names it: trixie/source/deb is
# source/deb, and source/deb stays so.
job_name() { # JOB
  local release
  for release in $(releases); do
    if [[ $1 == "$release"/* ]]; then echo "${1#"$release"/}"; return; fi
  done
  echo "$1"
}

# The line of ci_jobs of JOB, which is named by its full name or, on this machine's
# release, without it; a stop where there is none.
job_line() { # JOB
  local job=$1 line
  [[ $job == */* && " $(releases | xargs) " == *" ${job%%/*} "* ]] || job=$(this_release)/$job
  line=$(ci_jobs | awk -v job="$job" '$1 == job')
  [ -n "$line" ] || { echo "ci: no job $job: see bash .ci/run --list" >&2; return 1; }
  echo "$line"
}

# The Debian packages that JOB needs, sorted: its root's and its own (ci_jobs). A job's
# script installs those that are missing, so that it runs by hand too.
job_packages() { # JOB
  local line job root needs
  line=$(job_line "$1")
  read -r job root _ _ needs <<<"$line"
  {
    table root | awk -v root="${root%+base}" '$1 == root { $1 = ""; print }'
    echo "$needs"
  } | tr ' ' '\n' | { grep -vx -e - -e '' || true; } | sort -u
}
