/* Makes one message window and a notification-area request, so Wine's desktop process is up and no test
 * waits for it to start. Run once, it then ends. With --hold it prints "ready" once the window exists
 * and keeps it until it is ended: Wine closes its desktop a second after the last program that uses it
 * has gone, and the next program that needs it starts a new desktop process, which keeps that program's
 * standard error open (Wine's processes inherit it whatever the handles asked for) for as long as other
 * programs use the desktop. Held from outside the tests, the desktop is never started by one. */
#include <windows.h>
#include <shellapi.h>

int wmain(int argc, wchar_t** argv) {
  const BOOL hold = argc > 1 && lstrcmpW(argv[1], L"--hold") == 0;
  WNDCLASSW cls = {0};
  cls.lpfnWndProc = DefWindowProcW;
  cls.hInstance = GetModuleHandleW(NULL);
  cls.lpszClassName = L"hub-desktop-warmup";
  RegisterClassW(&cls);
  /* Message-only: without a display Wine makes no top-level window, and this one needs none. */
  HWND w = CreateWindowExW(0, cls.lpszClassName, L"warm-up", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, cls.hInstance,
                           NULL);
  NOTIFYICONDATAW d = {0};
  d.cbSize = sizeof d;
  d.hWnd = w;
  d.uID = 1;
  Shell_NotifyIconW(NIM_DELETE, &d);
  if (hold) {
    if (w == NULL) return 1;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "ready\n", 6, &written, NULL);
    /* Its messages are answered, as a window's should be. */
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
  }
  if (w != NULL) DestroyWindow(w);
  return 0;
}
