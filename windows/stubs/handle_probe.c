/* handle_probe <report file> [handle values in hex...]
 * Writes one line per handle value: the final path of the file that the value names in this process,
 * as UTF-8, or "-" when it names no file here. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  FILE* f = _wfopen(argv[1], L"wb");
  if (f == NULL) return 3;
  for (int i = 2; i < argc; ++i) {
    HANDLE h = (HANDLE)(ULONG_PTR)wcstoull(argv[i], NULL, 16);
    wchar_t path[32768];
    DWORD n = GetFinalPathNameByHandleW(h, path, sizeof path / sizeof path[0], FILE_NAME_NORMALIZED);
    if (n == 0 || n >= sizeof path / sizeof path[0]) {
      fputs("-\n", f);
      continue;
    }
    char utf8[65536];
    if (WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof utf8, NULL, NULL) == 0) {
      fputs("?\n", f);
      continue;
    }
    fprintf(f, "%s\n", utf8);
  }
  fclose(f);
  return 0;
}
