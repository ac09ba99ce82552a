#!/usr/bin/env bash
# The Windows build run under Wine: the twelve lines, each ended by CR LF (98 bytes),
# and exit status 0. Wine talks on standard error while it sets up a new prefix, so
# standard error is only shown on failure, not checked.
# Usage: windows_output_test.sh WINE MONTHS_EXE EXPECTED_OUTPUT
set -u
wine=$1 exe=$2 expected=$3
tmp=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX=$tmp/prefix
# Wine leaves its server running for a while; stop it so the prefix can go.
trap '"${wine%/*}/wineserver" -k 2>/dev/null; rm -rf "$tmp"' EXIT

sed 's/$/\r/' "$expected" >"$tmp/want"
"$wine" "$exe" >"$tmp/out" 2>"$tmp/err"
status=$?

ok=1
if [ "$status" != 0 ]; then
  echo "exit status $status, expected 0"
  ok=0
fi
if ! cmp -s "$tmp/out" "$tmp/want"; then
  echo "standard output: $(wc -c <"$tmp/out") bytes, expected $(wc -c <"$tmp/want"):"
  od -c "$tmp/out" | head -n 12
  ok=0
fi
((ok)) || { echo "standard error:"; cat "$tmp/err"; exit 1; }
