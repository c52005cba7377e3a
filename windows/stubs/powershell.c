/* Stands in for PowerShell as the test prefix's system32\WindowsPowerShell\v1.0\powershell.exe
 * (windows/CMakeLists.txt puts it there): it answers the Hub's one operating-system query, and only
 * that query with exactly its four arguments (anything else exits with 9). HUB_STUB_POWERSHELL chooses
 * the answer: unset prints a caption with blanks around it, "fail" prints one and exits 1, "blank"
 * prints only white space, "invalid" prints bytes that are not UTF-8. Something also goes to standard
 * error, which the Hub must ignore. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static const wchar_t* QUERY =
    L"(Get-CimInstance Win32_OperatingSystem).Caption + ' ' + [Environment]::OSVersion.Version";

int wmain(int argc, wchar_t** argv) {
  if (argc != 5 || wcscmp(argv[1], L"-NoProfile") != 0 || wcscmp(argv[2], L"-NonInteractive") != 0 ||
      wcscmp(argv[3], L"-Command") != 0 || wcscmp(argv[4], QUERY) != 0) {
    return 9;
  }
  const char* mode = getenv("HUB_STUB_POWERSHELL");
  fputs("WARNING: stand-in\r\n", stderr);
  if (mode != NULL && strcmp(mode, "blank") == 0) {
    fputs(" \r\n\t\r\n", stdout);
    return 0;
  }
  if (mode != NULL && strcmp(mode, "invalid") == 0) {
    fputs(
        "Win\xff"
        "dows 10.0\r\n",
        stdout);
    return 0;
  }
  /* UTF-8 bytes of "Microsoft Windows 11 Pro für Tests 10.0.22631.0". */
  fputs("  Microsoft Windows 11 Pro f\xc3\xbcr Tests 10.0.22631.0\r\n", stdout);
  return mode != NULL && strcmp(mode, "fail") == 0 ? 1 : 0;
}
