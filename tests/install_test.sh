#!/usr/bin/env bash
# The install tree: months runs from where it is installed and prints the twelve
# lines, and its compressed manual page is in place and clean for groff.
# Usage: install_test.sh CMAKE BUILD_DIR CONFIG EXPECTED_OUTPUT [EMULATOR...]
set -uo pipefail
cmake=$1 build=$2 config=$3 expected=$4
shift 4 # what is left runs the installed months
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --config "$config" --prefix "$prefix" >/dev/null || exit 1

ok=1
"$@" "$prefix/bin/months" >"$prefix/out"
status=$?
if [ "$status" != 0 ] || ! cmp -s "$prefix/out" "$expected"; then
  echo "installed months: exit status $status, and its output is not the twelve lines"
  ok=0
fi
page=$prefix/share/man/man1/months.1.gz
if [ ! -f "$page" ]; then
  echo "no manual page at share/man/man1/months.1.gz"
  ok=0
elif ! warnings=$(gzip -dc "$page" | groff -ww -z -man 2>&1) || [ -n "$warnings" ]; then
  printf 'groff on the manual page:\n%s\n' "$warnings"
  ok=0
fi
((ok))
