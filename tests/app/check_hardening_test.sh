#!/bin/sh
# The hardening check against two builds of one small program: the hardened one passes, and for the
# unhardened one each missing protection is named and the check fails.
# Usage: check_hardening_test.sh CHECK_SCRIPT HARDENED UNHARDENED
set -u
check="$1" hardened="$2" unhardened="$3"
failed=0

if ! out="$(sh "$check" --now "$hardened")"; then
  echo "the hardened program did not pass:"
  echo "$out"
  failed=1
fi

out="$(sh "$check" --now "$unhardened")"
rc=$?
[ "$rc" = 1 ] || { echo "the check of the unhardened program exited $rc, not 1"; failed=1; }
for missing in "not position-independent" "no RELRO segment" "no stack protector (__stack_chk_fail)" \
  "no fortified calls (__*_chk)" "no full binding at load (BIND_NOW)"; do
  case "$out" in
    *"$unhardened: $missing"*) ;;
    *) echo "not reported for the unhardened program: $missing"; failed=1 ;;
  esac
done
[ "$failed" = 0 ] || { echo "the check said:"; echo "$out"; }
exit "$failed"
