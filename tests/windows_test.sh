#!/usr/bin/env bash
# The Windows build run under Wine. Into a file: the twelve lines, each ended by CR LF
# (98 bytes), and exit status 0. Into a pipe whose reader has gone: nothing, one line
# on standard error that names the broken pipe, and exit status 1. Wine talks on
# standard error while it sets up a new prefix, so the first run's is not checked.
# Usage: windows_test.sh WINE MONTHS_EXE EXPECTED_OUTPUT
set -u
wine=$1 exe=$2 expected=$3
tmp=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX=$tmp/prefix
# Wine leaves its server running for a while; stop it so the prefix can go.
trap '"${wine%/*}/wineserver" -k 2>/dev/null; rm -rf "$tmp"' EXIT

ok=1
sed 's/$/\r/' "$expected" >"$tmp/want"
"$wine" "$exe" >"$tmp/out" 2>"$tmp/err"
status=$?
if [ "$status" != 0 ] || ! cmp -s "$tmp/out" "$tmp/want"; then
  echo "into a file: exit status $status, expected 0; $(wc -c <"$tmp/out") bytes, expected 98:"
  od -c "$tmp/out" | head -n 12
  echo "standard error:"
  cat "$tmp/err"
  ok=0
fi

# A pipe with no reader, as in the Linux cases: opened for reading and writing, then
# for writing, then the reading end is closed.
mkfifo "$tmp/fifo"
exec 4<>"$tmp/fifo" 3>"$tmp/fifo" 4<&-
"$wine" "$exe" >&3 2>"$tmp/err"
status=$?
want="months: write error: Broken pipe"
if [ "$status" != 1 ] || [ "$(tr -d '\r' <"$tmp/err")" != "$want" ]; then
  echo "reader gone: exit status $status, standard error '$(cat "$tmp/err")', expected 1 and '$want'"
  ok=0
fi
((ok))
