// A program that moves the user's shell folders the way the tests do (support/user_folders.h) and is
// then ended from outside, as a test program that times out is.
//
//   folder_mover DIR   moves the local and the roaming application data into DIR and waits to be ended
//   folder_mover       starts and ends, as any program that links the tests' user folders does
#include <windows.h>

#include <filesystem>

#include "support/user_folders.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 0;
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir / "local");
  std::filesystem::create_directories(dir / "roaming");
  const hub::test::ScopedUserFolder local(hub::test::UserFolder::local_app_data, dir / "local");
  const hub::test::ScopedUserFolder roaming(hub::test::UserFolder::roaming_app_data, dir / "roaming");
  ::Sleep(INFINITE);
  return 0;
}
