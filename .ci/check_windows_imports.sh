#!/usr/bin/env bash
# Checks that a Windows program imports nothing by function name that Windows 7
# lacks: every imported function must stand in .ci/windows7-imports.txt. A
# missing function would stop the program at start on Windows 7 with a dialog
# about an entry point that cannot be found.
# Usage: check_windows_imports.sh <program.exe>
set -euo pipefail
exe=$1
list="$(dirname "$0")/windows7-imports.txt"
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}

# objdump -p lists each DLL, then a table of "vma hint name" rows under it.
imports=$("$objdump" -p "$exe" | awk '
  /^\tDLL Name:/ { dll = tolower($3); next }
  /^\tvma:/ { next }
  /^$/ { dll = "" }
  dll != "" && /^\t[0-9a-f]+\t/ { print dll, $NF }' | sort -u)
[ -n "$imports" ] || { echo "no imports found in $exe"; exit 1; }
unknown=$(comm -23 <(printf '%s\n' "$imports") <(grep -v '^#' "$list" | sort -u))
if [ -n "$unknown" ]; then
  echo "$exe imports functions not known to exist on Windows 7 (see $list):"
  sed 's/^/    /' <<<"$unknown"
  exit 1
fi
echo "imports: $(wc -l <<<"$imports") functions, all on the Windows 7 list"
