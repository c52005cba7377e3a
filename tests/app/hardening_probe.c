/* A small program with what the hardening flags act on: a local array (the stack protector guards the
   frame) and a formatted write into it whose size the compiler knows (fortified into __snprintf_chk).
   Built hardened and unhardened for the test of check_hardening.sh. */
#ifdef HUB_PROBE_UNHARDENED
#undef _FORTIFY_SOURCE
#endif
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  char line[64];
  snprintf(line, sizeof line, "%s:%d", argc > 1 ? argv[1] : "probe", argc);
  char copy[64];
  memcpy(copy, line, strlen(line) + 1);
  puts(copy);
  return 0;
}
