/* A library planted in the working folder under a name that no folder of the system holds. */
#include <windows.h>

__declspec(dllexport) int planted_library(void) {
  return 1;
}
