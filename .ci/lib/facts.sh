# The project's facts as its own files give them, each read one way for every script:
# the newest release of packaging/changelog, README.md's sections and their blocks of
# commands; and the Debian release that a script works for.
# shellcheck shell=bash

# The Debian release that a script works for: CI_RELEASE where set, else this machine's.
this_release() {
  if [ -n "${CI_RELEASE:-}" ]; then echo "$CI_RELEASE"; else (. /etc/os-release && echo "$VERSION_CODENAME"); fi
}

# A fact of the newest release of packaging/changelog, or of FILE, as CMake's reader
# of it gives it: version, maintainer, epoch, date or distribution.
changelog() { # FIELD [FILE]
  cmake -DCHANGELOG="${2:-packaging/changelog}" -DFIELD="$1" -P cmake/changelog.cmake
}

# The sections of README.md that hold blocks fenced ```LANG (default sh, typed on
# Debian), which .ci/readme.sh follows word for word: a line each, its job's name (the
# heading in lower case, a "-" for each run of other characters) and its heading.
readme_sections() { # [LANG]
  awk -v fence="${1:-sh}" '/^#+ / { heading = $0; sub(/^#+ /, "", heading) }
    $0 == "```" fence && heading != "" && !(heading in seen) {
      seen[heading] = 1; name = tolower(heading); gsub(/[^a-z0-9]+/, "-", name)
      print name "\t" heading }' README.md
}

# The blocks of commands of the section HEADING of the Markdown FILE, as they stand:
# those fenced as ```LANG (default sh, the blocks typed on Debian), all of them or the
# Nth alone; with --count, how many there are; with --no-sudo, with sudo dropped, as a
# root shell types them.
blocks() { # [--no-sudo] [--fence LANG] [--block N | --count] FILE HEADING
  local sudo=keep fence=sh block=0 count=no
  while [[ $1 == --* ]]; do
    case $1 in
      --no-sudo) sudo=drop; shift ;;
      --fence) fence=$2; shift 2 ;;
      --block) block=$2; shift 2 ;;
      --count) count=yes; shift ;;
      *) echo "blocks: no option $1" >&2; return 2 ;;
    esac
  done
  awk -v want="$2" -v sudo="$sudo" -v file="$1" -v fence="$fence" -v block="$block" -v count="$count" '
    in_block && /^```/ { in_block = 0; next }
    in_block {
      if (sudo == "drop") { sub(/^sudo /, ""); gsub(/&& sudo /, "\\&\\& "); gsub(/; sudo /, "; ") }
      if (count == "no" && (block == 0 || block == blocks)) print
      next
    }
    /^#+ / { heading = $0; sub(/^#+ /, "", heading); in_section = heading == want; found += in_section; next }
    in_section && $0 == "```" fence { in_block = 1; blocks++ }
    END {
      if (!found) { print file ": no section \"" want "\"" > "/dev/stderr"; exit 1 }
      if (count == "yes") { print blocks + 0; exit }
      if (!blocks) { print file ": section \"" want "\" has no " fence " block" > "/dev/stderr"; exit 1 }
      if (block > blocks) { print file ": section \"" want "\" has no " fence " block " block > "/dev/stderr"; exit 1 }
    }' "$1"
}
