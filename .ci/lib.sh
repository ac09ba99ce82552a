# Helpers of the CI scripts, which source this file.

# Runs a command as root, or through sudo for anyone else.
as_root() { if ((EUID)); then sudo "$@"; else "$@"; fi; }

# The version of months that a package or release file holds, read from the file.
version_of() { # FILE
  case $1 in
    *.deb) dpkg-deb -f "$1" Version ;;
    *.rpm) rpm -qp --qf '%{VERSION}' "$1" ;;
    *) basename "$1" | sed -n 's/^months-\([0-9][^-]*\)-.*/\1/p; s/^months-\([0-9][^-]*\)\.tar\..*/\1/p' ;;
  esac
}

# Checks FILE against FILE.sha256 beside it, as a user would.
checksum_holds() { # FILE
  (cd "$(dirname "$1")" && sha256sum --quiet -c "$(basename "$1").sha256")
}

# rpmlint with no error but no-signature (signing uses the distributor's key), and no
# warning but the two that HACKING.md explains.
rpmlint_clean() { # RPM
  local out
  out=$(rpmlint -c packaging/rpmlint.toml "$1" || true)
  echo "$out"
  grep -q '^ *1 packages and 0 specfiles checked' <<<"$out" || { echo "rpmlint did not run" >&2; return 1; }
  if grep -E ': [EW]: ' <<<"$out" |
    grep -vE ': (E: no-signature|W: no-url-tag|W: no-manual-page-for-binary months)$'; then
    echo "$1: rpmlint found the problems above" >&2
    return 1
  fi
  echo "$1: rpmlint passed"
}
