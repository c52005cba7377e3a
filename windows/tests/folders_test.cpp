// Known folders, the Hub's private temporary folder, thread names and fail-fast on Windows.
#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "core/hub_info.h"
#include "installed_apps/installed.h"
#include "platform/platform.h"
#include "win_test_support.h"

namespace hub::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Asks the shell for a known folder of the current user. A failed call is recorded as a test
// failure and gives an empty path, so the comparison that follows fails instead of reading a null
// pointer. The string the shell allocates is freed with CoTaskMemFree in every case.
fs::path shell_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  EXPECT_EQ(::SHGetKnownFolderPath(id, 0, nullptr, &raw), S_OK);
  fs::path p = raw != nullptr ? fs::path(raw) : fs::path();
  ::CoTaskMemFree(raw);
  return p;
}

TEST(KnownFolders, AreTheUsersShellFolders) {
  EXPECT_EQ(local_app_data(), shell_folder(FOLDERID_LocalAppData));
  EXPECT_EQ(roaming_app_data(), shell_folder(FOLDERID_RoamingAppData));
  EXPECT_EQ(downloads_dir(), shell_folder(FOLDERID_Downloads));
  EXPECT_EQ(desktop_dir(), shell_folder(FOLDERID_Desktop));
  EXPECT_EQ(profile_dir(), shell_folder(FOLDERID_Profile));
  // Windows puts the same folder into LOCALAPPDATA, which the program-folder search prefers.
  const char* env = std::getenv("LOCALAPPDATA");
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(local_app_data(), test::from_utf8(env));
  // The last of the program roots must be the Programs folder under the local application data.
  EXPECT_EQ(program_roots().back(), *local_app_data() / "Programs");
  // Folders of the profile, all existing directories.
  for (const auto& p : {local_app_data(), roaming_app_data(), downloads_dir(), desktop_dir()}) {
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(fs::is_directory(*p)) << p->string();
    // rfind with start position 0 only matches at the beginning, so this is a starts-with test:
    // each folder must lie under the profile folder.
    EXPECT_EQ(p->native().rfind(profile_dir()->native(), 0), 0u) << p->string();
  }
}

TEST(TempFolder, IsTheSystemsWithoutTrailingSeparator) {
  // MAX_PATH + 2 is room for the longest path GetTempPathW returns plus its terminating null. The
  // returned count excludes that null, so expected holds exactly the path's characters.
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
  std::wstring expected(buffer, n);
  // The system's path ends in a backslash and system_temp_dir must give it without one, so
  // expected drops that last character.
  ASSERT_EQ(expected.back(), L'\\');
  expected.pop_back();
  EXPECT_EQ(system_temp_dir(), fs::path(expected));
}

TEST(TempFolder, HubFolderIsNamedForTheHubOwnedByTheUserAndKept) {
  auto dir = hub_temp_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(dir->parent_path(), system_temp_dir());
  EXPECT_EQ(dir->filename(), fs::path(L"BrindlecotHub"));
  EXPECT_TRUE(fs::is_directory(*dir));
  // The same folder again, also after it was removed (it is made again).
  EXPECT_EQ(hub_temp_dir().value(), *dir);
  std::error_code ec;
  fs::remove_all(*dir, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(hub_temp_dir().value(), *dir);
  EXPECT_TRUE(fs::is_directory(*dir));
}

TEST(TempFolder, APrivateFolderGrantsOnlyTheUserAndTheSystem) {
  TempDir base("hub-private-");
  auto dir = make_private_temp_dir(base.path());
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, base.path() / "BrindlecotHub");
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // GetNamedSecurityInfoW allocates sd, and dacl points into it. AceCount is read before sd is
  // freed with LocalFree.
  ASSERT_EQ(::GetNamedSecurityInfoW(dir->c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  // An entry inherited from the parent folder would raise this count above two.
  EXPECT_EQ(dacl->AceCount, 2);  // the user and SYSTEM, nothing inherited
  ::LocalFree(sd);
  // A second call finds the folder and keeps it.
  EXPECT_EQ(make_private_temp_dir(base.path()).value(), *dir);
  // Creating something inside shows that the two entries still let the user write to the folder.
  fs::create_directories(*dir / "inside");
  EXPECT_TRUE(fs::exists(*dir / "inside"));
}

TEST(TempFolder, ANameTakenByAFileGivesAFreshFolder) {
  TempDir base("hub-private-");
  // A file holding the fixed name leaves make_private_temp_dir unable to use it. It falls back to
  // a sibling whose name starts with "BrindlecotHub-".
  std::ofstream(base.path() / "BrindlecotHub") << "not a folder";
  auto dir = make_private_temp_dir(base.path());
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_NE(*dir, base.path() / "BrindlecotHub");
  EXPECT_EQ(dir->parent_path(), base.path());
  EXPECT_EQ(dir->filename().wstring().rfind(L"BrindlecotHub-", 0), 0u);
  EXPECT_TRUE(fs::is_directory(*dir));
  // Every call makes another one while the name stays taken.
  auto again = make_private_temp_dir(base.path());
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, *dir);
}

TEST(TempFolder, FailsWithTheReasonWhenNothingCanBeMade) {
  TempDir base("hub-private-");
  const fs::path file = base.path() / "file";
  std::ofstream(file) << "x";
  // The base path runs through a regular file, so no folder can be made anywhere below it. The
  // error must name the location and carry the system's error code.
  auto dir = make_private_temp_dir(file / "below");
  ASSERT_FALSE(dir.ok());
  EXPECT_NE(dir.error().find("cannot create a temporary folder in "), std::string::npos) << dir.error();
  EXPECT_NE(dir.error().find("(error "), std::string::npos) << dir.error();
}

TEST(ThreadName, IsTheThreadsDescription) {
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // GetThreadDescription is looked up at run time, so a kernel32 without it skips the test instead
  // of failing to load. The cast through void* turns the FARPROC into the typed pointer.
  const auto get = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get == nullptr) GTEST_SKIP() << "this system keeps no thread descriptions";
  std::wstring seen;
  // The name is set on a new thread so the test runner's own thread keeps its name. The
  // description text is freed with LocalFree.
  std::thread([&] {
    set_current_thread_name("hub-instance");
    PWSTR text = nullptr;
    if (SUCCEEDED(get(::GetCurrentThread(), &text)) && text != nullptr) seen = text;
    ::LocalFree(text);
  }).join();
  EXPECT_EQ(seen, L"hub-instance");
}

// The fail-fast child: an exit handler and a static object that would leave a trace if they ran.
fs::path g_marker;
struct LeavesATrace {
  // Writes the marker only once a test has set g_marker, so this destructor leaves no file in a
  // process that never set it.
  ~LeavesATrace() {
    if (!g_marker.empty()) std::ofstream(g_marker) << "destructor";
  }
};

TEST(FailFast, EndsTheProcessAtOnceWithTheFailFastStatus) {
  TempDir tmp("hub-failfast-");
  g_marker = tmp.path() / "ran";
  const auto child = [] {
    // Both traces are registered inside the child. The static destructor and the atexit handler
    // each write the marker if the process ends normally.
    static LeavesATrace trace;
    std::atexit([] { std::ofstream(g_marker) << "atexit"; });
    std::fputs("about to fail\n", stderr);
    // stderr is flushed before fail_fast, because an immediate end flushes nothing and EXPECT_EXIT
    // must still see "about to fail".
    std::fflush(stderr);
    fail_fast();
  };
  // STATUS_STACK_BUFFER_OVERRUN, which __fastfail gives on Windows and under Wine.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(static_cast<int>(0xC0000409)), "about to fail");
  // No marker proves that neither the exit handler nor the static destructor ran.
  EXPECT_FALSE(fs::exists(g_marker));
}

}  // namespace
}  // namespace hub::platform
