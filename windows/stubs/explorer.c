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

/* Appends the path as one UTF-8 line to the record, alone: the record is opened for writing by one
 * process at a time (again while another has it, for up to 10 s), as Explorers started together would
 * otherwise each write at the end they saw and one line would take the place of another. */
static int record_path(const wchar_t* record, const wchar_t* path) {
  char line[65536];
  int n = WideCharToMultiByte(CP_UTF8, 0, path, -1, line, sizeof line - 1, NULL, NULL);
  if (n < 1) return 0;
  line[n - 1] = '\n';
  HANDLE f = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 1000; ++i) {
    f = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                    NULL);
    if (f != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(10);
  }
  if (f == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  const BOOL ok = WriteFile(f, line, (DWORD)n, &written, NULL) && written == (DWORD)n;
  CloseHandle(f);
  return ok;
}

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
    const int ok = record_path(record, path);
    LocalFree(argv);
    return ok ? 0 : 3;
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
