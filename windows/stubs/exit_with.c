/* Exits with the 32-bit code given as its one argument (decimal or 0x hexadecimal). */
#include <stdlib.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 0;
  ExitProcess((UINT)wcstoul(argv[1], NULL, 0));
}
