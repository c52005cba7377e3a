/* Makes one hidden window and a notification-area request, then ends: run once before the tests, so
 * Wine's desktop process is up and no test waits for it to start. */
#include <windows.h>
#include <shellapi.h>

int wmain(void) {
  HWND w = CreateWindowExW(0, L"STATIC", L"warm-up", 0, 0, 0, 0, 0, NULL, NULL, GetModuleHandleW(NULL), NULL);
  NOTIFYICONDATAW d = {0};
  d.cbSize = sizeof d;
  d.hWnd = w;
  d.uID = 1;
  Shell_NotifyIconW(NIM_DELETE, &d);
  if (w != NULL) DestroyWindow(w);
  return 0;
}
