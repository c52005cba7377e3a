// The user's shell folders as the tests move them (support/user_folders.h): what a test program ended
// with them moved leaves is put back by the next program that moves or reads them.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/platform.h"
#include "support/user_folders.h"
#include "win_test_support.h"

namespace hub::test {
namespace {

using namespace std::chrono_literals;

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::optional<fs::path> p;
  if (::SHGetKnownFolderPath(id, 0, nullptr, &raw) == S_OK) p = fs::path(raw);
  ::CoTaskMemFree(raw);
  return p;
}

// Starts the program with the command line; its process handle.
HANDLE start(const std::wstring& command) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = command;
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return nullptr;
  }
  ::CloseHandle(pi.hThread);
  return pi.hProcess;
}

TEST(UserFolders, WhatAProgramEndedWithThemMovedLeftIsPutBackByTheNext) {
  const auto local = user_folder_setting(UserFolder::local_app_data);
  const auto roaming = user_folder_setting(UserFolder::roaming_app_data);
  const auto local_known = known_folder(FOLDERID_LocalAppData);
  const auto roaming_known = known_folder(FOLDERID_RoamingAppData);
  ASSERT_TRUE(local_known && roaming_known);
  TempDir dir("hub-mover-");
  const std::wstring mover = L"\"" + helper("folder_mover").wstring() + L"\"";

  // A program that has them moved, ended from outside (as ctest ends one that runs past its time).
  const HANDLE moving = start(mover + L" \"" + dir.path().wstring() + L"\"");
  ASSERT_NE(moving, nullptr);
  const auto moved = [&] {
    return user_folder_setting(UserFolder::roaming_app_data) == utf8(dir.path() / "roaming");
  };
  for (int i = 0; i < 1500 && !moved(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(moved()) << "the program did not move the folders";
  ASSERT_TRUE(::TerminateProcess(moving, 9));
  ASSERT_EQ(::WaitForSingleObject(moving, 15000), WAIT_OBJECT_0);
  ::CloseHandle(moving);
  EXPECT_EQ(known_folder(FOLDERID_LocalAppData), dir.path() / "local")
      << "it could not give them back itself";
  fs::remove_all(dir.path() / "roaming");

  // The next program that moves or reads them puts them back when it starts.
  const HANDLE next = start(mover);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(::WaitForSingleObject(next, 15000), WAIT_OBJECT_0);
  ::CloseHandle(next);
  EXPECT_EQ(user_folder_setting(UserFolder::local_app_data), local);
  EXPECT_EQ(user_folder_setting(UserFolder::roaming_app_data), roaming);
  EXPECT_EQ(known_folder(FOLDERID_LocalAppData), local_known);
  EXPECT_EQ(known_folder(FOLDERID_RoamingAppData), roaming_known);
  EXPECT_EQ(platform::local_app_data(), local_known);
}

// A test that moves them in a program whose tests run beside others (its suite is not among the
// program's FOLDER_SUITES, windows/CMakeLists.txt) is told so before it moves anything.
TEST(UserFolders, AProgramStartedWithoutTheirLockCannotMoveThem) {
  TempDir dir("hub-mover-");
  const std::wstring command = L"\"" + helper("folder_mover").wstring() + L"\" \"" + dir.path().wstring() +
                               L"\" --without-user-folders";
  const HANDLE p = start(command);
  ASSERT_NE(p, nullptr);
  const DWORD waited = ::WaitForSingleObject(p, 15000);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(p, 9);  // it moved them and waits to be ended
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  DWORD code = 0;
  ::GetExitCodeProcess(p, &code);
  ::CloseHandle(p);
  EXPECT_NE(code, 0u);
  EXPECT_NE(user_folder_setting(UserFolder::local_app_data), utf8(dir.path() / "local"));
}

}  // namespace
}  // namespace hub::test
