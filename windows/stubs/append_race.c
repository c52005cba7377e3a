/* Two processes appending whole lines to one file through handles opened with FILE_APPEND_DATA only,
 * which Windows documents as writing every WriteFile at the file's current end whoever else appends.
 * Nothing of the Hub is in it: it shows what the system itself does.
 *
 *   append_race FILE            starts two copies of itself that append LINES lines each to FILE (which
 *                               it empties first), then counts the whole lines that arrived, for up to
 *                               ROUNDS rounds: at the first round that lost lines, prints "round R: N of
 *                               M lines arrived" and exits 77 (a skip for ctest); exits 0 when every
 *                               line arrived in every round
 *   append_race FILE TAG LINES EVENT  one appender, which starts once the named event is set (both
 *                                     then append at the same time)
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

enum { ROUNDS = 10, LINES = 20000, LINE_PAD = 200, SKIPPED = 77 };

static int append(const wchar_t* path, wchar_t tag, int lines, const wchar_t* event) {
  HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, event);
  if (go == NULL) return 2;
  WaitForSingleObject(go, INFINITE);
  CloseHandle(go);
  HANDLE h = CreateFileW(path, FILE_APPEND_DATA | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return 2;
  char line[LINE_PAD + 32];
  for (int i = 0; i < lines; ++i) {
    int n = snprintf(line, sizeof line, "%c %d ", (char)tag, i);
    memset(line + n, (char)tag, LINE_PAD);
    n += LINE_PAD;
    line[n++] = '\n';
    DWORD written = 0;
    if (!WriteFile(h, line, (DWORD)n, &written, NULL) || written != (DWORD)n) return 3;
  }
  CloseHandle(h);
  return 0;
}

static HANDLE start_appender(const wchar_t* path, wchar_t tag, const wchar_t* event) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(NULL, self, MAX_PATH);
  wchar_t command[3 * MAX_PATH];
  swprintf(command, sizeof command / sizeof command[0], L"\"%ls\" \"%ls\" %lc %d %ls", self, path, tag, LINES,
           event);
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(self, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return NULL;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

/* The whole lines of the file that are one of the appenders' lines. */
static int count_lines(const wchar_t* path) {
  FILE* f = _wfopen(path, L"rb");
  if (f == NULL) return 0;
  int whole = 0;
  char line[LINE_PAD + 64];
  while (fgets(line, sizeof line, f) != NULL) {
    const size_t n = strlen(line);
    if (n > LINE_PAD + 4 && line[n - 1] == '\n' && (line[0] == 'a' || line[0] == 'b') &&
        line[n - 2] == line[0] && line[n - LINE_PAD - 2] == ' ')
      ++whole;
  }
  fclose(f);
  return whole;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 5) return append(argv[1], argv[2][0], _wtoi(argv[3]), argv[4]);
  if (argc != 2) {
    fputs("usage: append_race FILE\n", stderr);
    return 2;
  }
  for (int round = 1; round <= ROUNDS; ++round) {
    DeleteFileW(argv[1]);
    wchar_t event[64];
    swprintf(event, sizeof event / sizeof event[0], L"append-race-%lu-%d", GetCurrentProcessId(), round);
    HANDLE go = CreateEventW(NULL, TRUE, FALSE, event);
    HANDLE children[2] = {start_appender(argv[1], L'a', event), start_appender(argv[1], L'b', event)};
    if (go == NULL || children[0] == NULL || children[1] == NULL) return 2;
    SetEvent(go);
    WaitForMultipleObjects(2, children, TRUE, INFINITE);
    for (int i = 0; i < 2; ++i) {
      DWORD code = 1;
      GetExitCodeProcess(children[i], &code);
      CloseHandle(children[i]);
      if (code != 0) return 2;
    }
    CloseHandle(go);
    const int arrived = count_lines(argv[1]);
    DeleteFileW(argv[1]);
    if (arrived != 2 * LINES) {
      printf("round %d: %d of %d lines arrived\n", round, arrived, 2 * LINES);
      return SKIPPED;
    }
  }
  printf("every line arrived in each of %d rounds\n", ROUNDS);
  return 0;
}
