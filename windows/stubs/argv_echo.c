/* argv_echo <report file> [arguments...]
 * Writes how it was started into the report file, as UTF-8 lines:
 *   the raw command line,
 *   "shell <n>", then each word of CommandLineToArgvW(GetCommandLineW()) in hex (UTF-8 bytes),
 *   "crt <n>", then each word of the C runtime's argv in hex.
 * Hex keeps blanks, quotes and line feeds inside words unambiguous. */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>

static void put_word(FILE* f, const wchar_t* w) {
  char utf8[65536];
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, utf8, sizeof utf8, NULL, NULL);
  for (int i = 0; i + 1 < n; ++i) fprintf(f, "%02x", (unsigned char)utf8[i]);
  fputc('\n', f);
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  FILE* f = _wfopen(argv[1], L"wb");
  if (f == NULL) return 3;
  put_word(f, GetCommandLineW());
  int n = 0;
  wchar_t** shell = CommandLineToArgvW(GetCommandLineW(), &n);
  fprintf(f, "shell %d\n", n);
  for (int i = 0; i < n; ++i) put_word(f, shell[i]);
  LocalFree(shell);
  fprintf(f, "crt %d\n", argc);
  for (int i = 0; i < argc; ++i) put_word(f, argv[i]);
  fclose(f);
  return 0;
}
