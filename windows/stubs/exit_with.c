/* Exits with the 32-bit code given as its one argument (decimal or 0x hexadecimal). */
#include <windows.h>
#include <stdlib.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 0;
  ExitProcess((UINT)wcstoul(argv[1], NULL, 0));
}
