/* Stands in for Explorer as the test prefix's C:\windows\explorer.exe (windows/CMakeLists.txt puts it
 * there). For "/select,<path>" it waits (up to 10 s) for the event "Local\hub-reveal-<file name of
 * path>" when a test made one, so a caller that waited for Explorer to end would be seen waiting, then
 * writes its raw command line and its split arguments to "<path>.explorer" (UTF-8). With
 * HUB_EXPLORER_RECORD set it appends the path as one UTF-8 line to the file that names instead
 * (tests/support/file_manager.h), and writes nothing beside the file. */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

static void put_utf8(FILE* f, const wchar_t* w) {
  char utf8[65536];
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, utf8, sizeof utf8, NULL, NULL);
  if (n > 1) fwrite(utf8, 1, (size_t)(n - 1), f);
  fputc('\n', f);
}

int wmain(void) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == NULL || argc != 2 || wcsncmp(argv[1], L"/select,", 8) != 0) return 2;
  const wchar_t* path = argv[1] + 8;
  const wchar_t* name = wcsrchr(path, L'\\');
  name = name != NULL ? name + 1 : path;
  wchar_t event_name[1024];
  _snwprintf(event_name, 1024, L"Local\\hub-reveal-%ls", name);
  event_name[1023] = L'\0';
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, event_name);
  if (event != NULL) {
    WaitForSingleObject(event, 10000);
    CloseHandle(event);
  }
  wchar_t record[33000];
  const DWORD record_length = GetEnvironmentVariableW(L"HUB_EXPLORER_RECORD", record, 33000);
  if (record_length > 0 && record_length < 33000) {
    FILE* r = _wfopen(record, L"ab");
    if (r == NULL) return 3;
    put_utf8(r, path);
    fclose(r);
    LocalFree(argv);
    return 0;
  }
  wchar_t report[33000];
  _snwprintf(report, 33000, L"%ls.explorer", path);
  report[32999] = L'\0';
  FILE* f = _wfopen(report, L"wb");
  if (f == NULL) return 3;
  put_utf8(f, GetCommandLineW());
  for (int i = 0; i < argc; ++i) put_utf8(f, argv[i]);
  fclose(f);
  LocalFree(argv);
  return 0;
}
