/* A program for the Hub to start in tests (a downloaded installer, an installed application) that
 * reads what to do from the end of its own file (tests/support/stand_in.h): after the last line
 * "#hub-stand-in steps", one step a line, its fields separated by tabs, texts and paths in UTF-8:
 *   args <file>            writes its argument count, then each argument, one a line
 *   append-args <file>     appends each argument as one line
 *   append <file> <text>   appends the text as one line
 *   run <file> <who>       appends "<who> <its own path> <its own size in bytes>" as one line
 *   sleep <ms>             waits
 *   exit <code>            ends with the code
 *   kill                   is ended as another program ends it (TerminateProcess, exit code 1)
 * Lines end in "\n". An append waits while another process holds the file, so two stand-ins that write
 * one record at once each add a whole line. Without steps it exits 0. */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char MARKER[] = "\n#hub-stand-in steps\n";

static wchar_t* widen(const char* s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, NULL, 0);
  wchar_t* w = (wchar_t*)calloc((size_t)(n > 0 ? n : 1), sizeof(wchar_t));
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s, -1, w, n);
  return w;
}

static char* narrow(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, NULL, 0, NULL, NULL);
  char* s = (char*)calloc((size_t)(n > 0 ? n : 1), 1);
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, -1, s, n, NULL, NULL);
  return s;
}

/* The whole file, NUL-terminated; its size in *size. */
static char* read_whole(const wchar_t* path, DWORD* size) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                         OPEN_EXISTING, 0, NULL);
  if (f == INVALID_HANDLE_VALUE) return NULL;
  *size = GetFileSize(f, NULL);
  char* data = (char*)malloc((size_t)*size + 1);
  DWORD got = 0;
  if (data == NULL || !ReadFile(f, data, *size, &got, NULL) || got != *size) {
    CloseHandle(f);
    free(data);
    return NULL;
  }
  CloseHandle(f);
  data[got] = '\0';
  return data;
}

/* Appends the bytes to the file, alone: the file is opened without sharing, and again while another
 * process has it open (for up to 10 s). */
static int append(const char* file, const char* text, size_t length) {
  wchar_t* path = widen(file);
  HANDLE f = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 1000; ++i) {
    f = CreateFileW(path, FILE_APPEND_DATA, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(10);
  }
  free(path);
  if (f == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  const BOOL ok = WriteFile(f, text, (DWORD)length, &written, NULL) && written == length;
  CloseHandle(f);
  return ok;
}

/* The next tab- or line-ended field of *at, NUL-terminated in place. */
static char* field(char** at) {
  char* start = *at;
  char* end = start + strcspn(start, "\t\n");
  if (*end != '\0')
    *at = end + 1;
  else
    *at = end;
  *end = '\0';
  return start;
}

int wmain(void) {
  wchar_t self[32768];
  const DWORD self_length = GetModuleFileNameW(NULL, self, 32768);
  if (self_length == 0 || self_length >= 32768) return 120;
  DWORD size = 0;
  char* data = read_whole(self, &size);
  if (data == NULL) return 121;
  /* The last marker: the program's own bytes may hold the text too (this file's constant). */
  char* steps = NULL;
  for (DWORD i = 0; i + sizeof MARKER - 1 <= size; ++i) {
    if (memcmp(data + i, MARKER, sizeof MARKER - 1) == 0) steps = data + i + sizeof MARKER - 1;
  }
  if (steps == NULL) return 0;

  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  char* at = steps;
  while (*at != '\0') {
    char* line_end = strchr(at, '\n');
    char* next = line_end != NULL ? line_end + 1 : at + strlen(at);
    if (line_end != NULL) *line_end = '\0';
    char* rest = at;
    const char* verb = field(&rest);
    if (strcmp(verb, "args") == 0) {
      const char* file = field(&rest);
      char count[32];
      snprintf(count, sizeof count, "%d\n", argc > 0 ? argc - 1 : 0);
      size_t length = strlen(count);
      char* text = (char*)malloc(length + 1);
      memcpy(text, count, length + 1);
      for (int i = 1; i < argc; ++i) {
        char* word = narrow(argv[i]);
        const size_t n = strlen(word);
        text = (char*)realloc(text, length + n + 2);
        memcpy(text + length, word, n);
        text[length + n] = '\n';
        length += n + 1;
        text[length] = '\0';
        free(word);
      }
      /* Written whole, in place of what was there. */
      wchar_t* path = widen(file);
      HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
      free(path);
      DWORD written = 0;
      if (f == INVALID_HANDLE_VALUE || !WriteFile(f, text, (DWORD)length, &written, NULL)) return 122;
      CloseHandle(f);
      free(text);
    } else if (strcmp(verb, "append-args") == 0) {
      const char* file = field(&rest);
      for (int i = 1; i < argc; ++i) {
        char* word = narrow(argv[i]);
        const size_t n = strlen(word);
        word = (char*)realloc(word, n + 2);
        word[n] = '\n';
        word[n + 1] = '\0';
        if (!append(file, word, n + 1)) return 123;
        free(word);
      }
    } else if (strcmp(verb, "append") == 0) {
      const char* file = field(&rest);
      const char* text = field(&rest);
      const size_t n = strlen(text);
      char* line = (char*)malloc(n + 2);
      memcpy(line, text, n);
      line[n] = '\n';
      line[n + 1] = '\0';
      if (!append(file, line, n + 1)) return 123;
      free(line);
    } else if (strcmp(verb, "run") == 0) {
      const char* file = field(&rest);
      const char* who = field(&rest);
      char* own = narrow(self);
      const size_t n = strlen(who) + strlen(own) + 48;
      char* line = (char*)malloc(n);
      snprintf(line, n, "%s %s %lu\n", who, own, (unsigned long)size);
      if (!append(file, line, strlen(line))) return 124;
      free(line);
      free(own);
    } else if (strcmp(verb, "sleep") == 0) {
      Sleep((DWORD)strtoul(field(&rest), NULL, 10));
    } else if (strcmp(verb, "exit") == 0) {
      ExitProcess((UINT)strtoul(field(&rest), NULL, 0));
    } else if (strcmp(verb, "kill") == 0) {
      TerminateProcess(GetCurrentProcess(), 1);
    } else if (verb[0] != '\0') {
      return 125;
    }
    at = next;
  }
  LocalFree(argv);
  free(data);
  return 0;
}
