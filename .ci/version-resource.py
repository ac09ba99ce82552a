#!/usr/bin/env python3
"""months.exe (EXE) carries a version resource: the keys ProductVersion, FileVersion
and LegalCopyright, and VERSION, each among its UTF-16 strings, where Windows' file
properties read them.

Usage: .ci/version-resource.py EXE VERSION
"""
import sys
exe, version = open(sys.argv[1], "rb").read(), sys.argv[2]
for text in ("ProductVersion", "FileVersion", version, "LegalCopyright"):
    if text.encode("utf-16-le") not in exe:
        sys.exit(f"months.exe has no {text} in its version resource")
