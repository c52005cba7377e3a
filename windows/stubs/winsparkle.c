/* A stand-in for WinSparkle.dll with its five functions. Each call is appended to a log that the test
 * reads through stub_winsparkle_log(), and, when HUB_STUB_WINSPARKLE_LOG names a file, to that file (for
 * a test that watches another program from outside); the key is accepted when it has 44 characters. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char log_text[8192];

static void note(const char* call, const char* arg) {
  size_t used = strlen(log_text);
  const char* file = getenv("HUB_STUB_WINSPARKLE_LOG");
  snprintf(log_text + used, sizeof log_text - used, "%s(%s);", call, arg != NULL ? arg : "");
  if (file != NULL && file[0] != '\0') {
    FILE* out = fopen(file, "ab");
    if (out != NULL) {
      fputs(log_text + used, out);
      fclose(out);
    }
  }
}

__declspec(dllexport) void __cdecl win_sparkle_set_appcast_url(const char* url) {
  note("set_appcast_url", url);
}
__declspec(dllexport) int __cdecl win_sparkle_set_eddsa_public_key(const char* key) {
  note("set_eddsa_public_key", key);
  return key != NULL && strlen(key) == 44 ? 1 : 0;
}
__declspec(dllexport) void __cdecl win_sparkle_init(void) {
  note("init", NULL);
}
__declspec(dllexport) void __cdecl win_sparkle_check_update_with_ui(void) {
  note("check_update_with_ui", NULL);
}
__declspec(dllexport) void __cdecl win_sparkle_cleanup(void) {
  note("cleanup", NULL);
}
__declspec(dllexport) const char* __cdecl stub_winsparkle_log(void) {
  return log_text;
}
