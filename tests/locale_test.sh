#!/usr/bin/env bash
# months under a real French locale, built here: the same twelve lines, and the C
# library's English message for a full disk, because months does not follow the locale.
# Exits 77 (skipped) when the locale cannot be built or has no French messages.
# Usage: locale_test.sh EXPECTED_OUTPUT MONTHS [EMULATOR... MONTHS]
set -u
expected=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

skip() { echo "skipped: $*"; exit 77; }
localedef -i fr_FR -f UTF-8 "$tmp/fr_FR.UTF-8" >"$tmp/log" 2>&1 ||
  skip "cannot build fr_FR.UTF-8 (Debian: locales): $(cat "$tmp/log")"
fr=(env LOCPATH="$tmp" LC_ALL=fr_FR.UTF-8 LANGUAGE=fr)

# What months would print for a full disk if it followed the locale. If this is still
# English, the case could not tell the two apart.
french=$("${fr[@]}" python3 -c 'import locale, os; locale.setlocale(locale.LC_ALL, ""); print(os.strerror(28))')
[ "$french" != "No space left on device" ] ||
  skip "the C library has no French messages here (Debian: libc-l10n)"

ok=1
"${fr[@]}" "$@" >"$tmp/out" 2>"$tmp/err"
status=$?
if [ "$status" != 0 ] || ! cmp -s "$tmp/out" "$expected" || [ -s "$tmp/err" ]; then
  echo "plain run: exit status $status; standard output:"
  od -c "$tmp/out" | head -n 8
  echo "standard error: $(cat "$tmp/err")"
  ok=0
fi

"${fr[@]}" "$@" >/dev/full 2>"$tmp/err"
status=$?
want="months: write error: No space left on device"
if [ "$status" != 1 ] || [ "$(cat "$tmp/err")" != "$want" ]; then
  echo "into /dev/full: exit status $status, standard error '$(cat "$tmp/err")', expected 1 and '$want'"
  ok=0
fi
((ok))
