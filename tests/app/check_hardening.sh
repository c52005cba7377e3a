#!/bin/sh
# Checks that programs were built hardened, and says what is missing:
#   ELF (Linux): position-independent, a read-only relocation segment (RELRO), calls to the stack
#     protector's failure handler (__stack_chk_fail) and fortified library calls (__*_chk);
#     with --now also full binding at load (BIND_NOW, so all of RELRO is read-only).
#   PE (Windows): the DLL characteristics DYNAMIC_BASE, NX_COMPAT and HIGH_ENTROPY_VA, and the stack
#     protector's failure handler and fortified calls linked in (mingw-w64 links them statically, so the
#     symbol table tells).
# Usage: check_hardening.sh [--now] [--objdump TOOL] FILE...
set -eu
now=0
objdump=objdump
while [ $# -gt 0 ]; do
  case "$1" in
    --now) now=1; shift ;;
    --objdump) objdump="$2"; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--now] [--objdump TOOL] FILE..." >&2; exit 2; }

failed=0
missing() {
  echo "$1: $2"
  failed=1
}

for f in "$@"; do
  if [ ! -f "$f" ]; then
    missing "$f" "no such file"
    continue
  fi
  case "$(head -c 4 "$f" | od -An -c | tr -d ' ')" in
    177ELF*)
      headers="$(readelf -hlW "$f")"
      dynamic="$(readelf -dW "$f")"
      symbols="$(readelf --dyn-syms -W "$f")"
      echo "$headers" | grep -q 'Type:[[:space:]]*DYN' || missing "$f" "not position-independent"
      echo "$headers" | grep -q 'GNU_RELRO' || missing "$f" "no RELRO segment"
      echo "$symbols" | grep -q ' __stack_chk_fail' || missing "$f" "no stack protector (__stack_chk_fail)"
      echo "$symbols" | grep -v __stack_chk_fail | grep -Eq ' __[a-z_0-9]+_chk(@|$)' ||
        missing "$f" "no fortified calls (__*_chk)"
      if [ "$now" = 1 ]; then
        echo "$dynamic" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' || missing "$f" "no full binding at load (BIND_NOW)"
      fi
      ;;
    MZ*)
      pe="$("$objdump" -p "$f")"
      for c in DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA; do
        echo "$pe" | grep -q "IMAGE_DLL_CHARACTERISTICS_$c" || missing "$f" "DLL characteristic $c not set"
      done
      table="$("$objdump" -t "$f")"
      echo "$table" | grep -q ' __stack_chk_fail$' || missing "$f" "no stack protector (__stack_chk_fail)"
      echo "$table" | grep -v __stack_chk_ | grep -Eq ' __[a-z_0-9]+_chk$' || missing "$f" "no fortified calls (__*_chk)"
      ;;
    *)
      missing "$f" "neither ELF nor PE"
      ;;
  esac
done
[ "$failed" = 0 ] && echo "hardened: $*"
exit "$failed"
