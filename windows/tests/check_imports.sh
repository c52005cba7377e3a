#!/bin/sh
# check_imports.sh OBJDUMP PROGRAM SYSTEM32
# Passes when every DLL that PROGRAM imports is a system library (a file of the Windows system folder
# SYSTEM32, here Wine's, or an API set of the system's loader) and none is a toolchain's or Qt's own;
# prints the imports, and each that is not.
set -u
objdump=$1 program=$2 system32=$3
imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
if [ -z "$imports" ]; then
  echo "no imports read from $program" >&2
  exit 1
fi
status=0
for dll in $imports; do
  lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
  case "$lower" in
    qt6* | lib* | *gcc* | *stdc++* | *winpthread* | zlib*)
      echo "not a system library: $dll" >&2
      status=1
      continue
      ;;
    # API sets: names that the system's loader maps onto its own libraries.
    api-ms-win-* | ext-ms-win-*) continue ;;
  esac
  if ! ls "$system32" | tr 'A-Z' 'a-z' | grep -qxF "$lower"; then
    echo "not in the system folder: $dll" >&2
    status=1
  fi
done
echo "imports:" $imports
exit "$status"
