/* A program planted where the Hub must not look for a system program (the working folder), copied
 * there under the system program's name. Each start leaves "<its own path>.ran" beside it and prints a
 * line that no system program prints. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

int wmain(void) {
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(NULL, self, 32768 - 8);
  if (n > 0 && n < 32768 - 8) {
    wcscat(self, L".ran");
    FILE* f = _wfopen(self, L"wb");
    if (f != NULL) {
      fputs("ran\n", f);
      fclose(f);
    }
  }
  fputs("planted program\r\n", stdout);
  return 0;
}
