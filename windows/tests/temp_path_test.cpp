// The system's temporary folder when TMP and TEMP are longer than MAX_PATH.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32.h"
#include "win_test_support.h"

namespace hub::platform {
namespace {

namespace fs = std::filesystem;

TEST(SystemTempDir, ALongTempFolderGivesTheSystemsAnswerElseTheWindowsFoldersTemp) {
  const std::string long_folder = "C:\\" + std::string(150, 't') + "\\" + std::string(150, 'u');
  ASSERT_GT(win32::widen(long_folder).size(), static_cast<std::size_t>(MAX_PATH));
  test::ScopedEnv tmp("TMP", long_folder);
  test::ScopedEnv temp("TEMP", long_folder);

  // What the system answers, asked with room for any length.
  std::wstring answer(32768, L'\0');
  const DWORD n = ::GetTempPathW(static_cast<DWORD>(answer.size()), answer.data());
  answer.resize(n < answer.size() ? n : 0);
  while (answer.size() > 3 && answer.back() == L'\\') answer.pop_back();

  const fs::path got = system_temp_dir();
  if (!answer.empty()) {
    EXPECT_EQ(got.wstring(), answer);  // taken at its length, not replaced
  } else {
    // No answer (Wine gives none past MAX_PATH): the Windows folder's Temp, as the system names the
    // Windows folder, not a drive and folder written into the program.
    EXPECT_EQ(got, fs::path(win32::windows_directory()) / L"Temp");
  }
  EXPECT_TRUE(got.is_absolute());
}

}  // namespace
}  // namespace hub::platform
