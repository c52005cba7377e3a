// The program-folder search on real folder trees.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

#include "fakes.h"
#include "installed_apps/installed.h"
#include "support/user_folders.h"

namespace hub {
namespace {

namespace fs = std::filesystem;
using testing::fixed_info;
using testing::TempDir;

TEST(FindAppExe, OwnFilesBeforeSubfoldersOneLevelDeep) {
  TempDir tmp;
  const fs::path folder = tmp.dir("Demo App");
  // Many subfolders holding the executable, so listing order cannot put the folder's own file first by luck.
  for (char c = 'a'; c <= 'z'; ++c) tmp.file(fs::path("Demo App") / std::string(1, c) / "DemoApp.exe");
  EXPECT_EQ(find_app_exe(folder, "Demo App")->parent_path().parent_path(), folder);
  const fs::path own = tmp.file("Demo App/demo_app.EXE");
  EXPECT_EQ(find_app_exe(folder, "Demo App"), own);
}

TEST(FindAppExe, WhatCountsAsTheExecutable) {
  TempDir tmp;
  const fs::path folder = tmp.dir("Demo App");
  tmp.file("Demo App/readme.txt");
  tmp.file("Demo App/Demo App.exe.config");
  tmp.file("Demo App/Uninstall.exe");
  tmp.dir("Demo App/Demo App.exe");             // a folder with the executable's name
  tmp.file("Demo App/bin/deeper/DemoApp.exe");  // two levels down
  EXPECT_EQ(find_app_exe(folder, "Demo App"), std::nullopt);

  EXPECT_EQ(find_app_exe(tmp.path() / "missing", "Demo App"), std::nullopt);
  EXPECT_EQ(find_app_exe(tmp.path() / "Demo App" / "readme.txt", "Demo App"), std::nullopt);  // not a folder
}

TEST(FindAppExe, LinksAreFollowedAndADanglingOneIsSkipped) {
  TempDir tmp;
  const fs::path folder = tmp.dir("Demo App");
  tmp.file("Demo App/readme.txt");
  // Links are followed: to a file, and to a folder.
  const fs::path target = tmp.file("elsewhere/DemoApp.Exe");
  fs::create_directory_symlink(target.parent_path(), folder / "linked");
  EXPECT_EQ(find_app_exe(folder, "Demo App"), folder / "linked" / "DemoApp.Exe");
  fs::create_symlink(target, folder / "DEMOAPP.exe");
  EXPECT_EQ(find_app_exe(folder, "Demo App"), folder / "DEMOAPP.exe");
  // A dangling link is skipped.
  fs::remove(folder / "DEMOAPP.exe");
  fs::create_symlink(tmp.path() / "missing.exe", folder / "DemoApp.exe");
  EXPECT_EQ(find_app_exe(folder, "Demo App"), folder / "linked" / "DemoApp.Exe");
}

TEST(ProgramFolderCandidates, OrderNamesAndDuplicates) {
  AppEntry app;
  app.name = "Demo App";
  app.windows_display_name = "Demo Studio";
  const std::vector<fs::path> roots = {"/pf", "/pf", "/pf86", "/local/Programs"};
  EXPECT_EQ(program_folder_candidates(app, roots),
            (std::vector<fs::path>{"/pf/Demo App", "/pf/Demo Studio", "/pf/DemoApp", "/pf86/Demo App",
                                   "/pf86/Demo Studio", "/pf86/DemoApp", "/local/Programs/Demo App",
                                   "/local/Programs/Demo Studio", "/local/Programs/DemoApp"}));
  // Names that coincide give one candidate; an empty display name is not used.
  app.name = "Demo";
  app.windows_display_name = "";
  EXPECT_EQ(program_folder_candidates(app, {"/pf"}), (std::vector<fs::path>{"/pf/Demo"}));
  app.windows_display_name = "Demo";
  EXPECT_EQ(program_folder_candidates(app, {"/pf"}), (std::vector<fs::path>{"/pf/Demo"}));
  app.name = " ";
  app.windows_display_name.reset();
  EXPECT_EQ(program_folder_candidates(app, {"/pf"}), (std::vector<fs::path>{"/pf/ "}));
  // Names that are not one plain folder name stay inside no root and are not used.
  for (const char* name : {"", ".", "..", "../Demo", "/opt/Demo", "a/b"}) {
    app.name = name;
    app.windows_display_name = "Demo";
    EXPECT_EQ(program_folder_candidates(app, {"/pf"}), (std::vector<fs::path>{"/pf/Demo"})) << name;
  }
}

// Sets or unsets environment variables for one test and restores them afterwards, latest first, so
// each variable gets back the value it had before the test however often it was set.
class ScopedEnvs {
 public:
  void set(const char* name, const std::optional<std::string>& value) { envs_.emplace_back(name, value); }
  ~ScopedEnvs() {
    while (!envs_.empty()) envs_.pop_back();
  }

 private:
  std::deque<test::ScopedEnv> envs_;
};

TEST(ProgramRoots, EnvironmentThenLocalPrograms) {
  TempDir tmp;
  ScopedEnvs env;
  const fs::path root = tmp.path();  // absolute on either system ("/pf" names no drive on Windows)
  env.set("ProgramW6432", (root / "pf64").string());
  env.set("ProgramFiles", (root / "pf").string());
  env.set("ProgramFiles(x86)", (root / "pf86").string());
  env.set("LOCALAPPDATA", (root / "local").string());
  EXPECT_EQ(program_roots(),
            (std::vector<fs::path>{root / "pf64", root / "pf", root / "pf86", root / "local" / "Programs"}));

  // Unset (or empty) variables are not searched; without LOCALAPPDATA the known folder is used.
  env.set("ProgramW6432", std::nullopt);
  env.set("ProgramFiles", "");
  env.set("LOCALAPPDATA", std::nullopt);
  const test::ScopedUserFolder data(test::UserFolder::local_app_data, tmp.path());
  EXPECT_EQ(program_roots(), (std::vector<fs::path>{root / "pf86", tmp.path() / "Programs"}));
}

// A root from a variable that is not absolute would make the search (and the launch of what it
// finds) look in the working folder: such a variable counts as unset.
TEST(ProgramRoots, RelativeValuesCountAsUnset) {
  TempDir tmp;
  const fs::path work = tmp.dir("work");
  for (const char* folder : {"pf64", "pf", "pf86", "local/Programs"})
    tmp.file(fs::path("work") / folder / "Demo App" / "Demo App.exe");
  ScopedEnvs env;
  env.set("ProgramW6432", "pf64");
  env.set("ProgramFiles", "./pf");
  env.set("ProgramFiles(x86)", "pf86");
  env.set("LOCALAPPDATA", "local");
  const test::ScopedUserFolder data(test::UserFolder::local_app_data, tmp.dir("data"));
  const test::WorkingFolder in(work);
  EXPECT_EQ(program_roots(), (std::vector<fs::path>{tmp.path() / "data" / "Programs"}));
  EXPECT_EQ(detect_installed(test::app_entry("demo", "Demo App"), system_uninstall_source(),
                             system_version_resource(), program_roots()),
            std::nullopt);
}

TEST(DetectInstalled, FindsZipInstallUnderLocalProgramsWithTheSystemSources) {
  TempDir tmp;
  ScopedEnvs env;
  env.set("ProgramW6432", (tmp.path() / "pf").string());
  env.set("ProgramFiles", (tmp.path() / "pf").string());
  env.set("ProgramFiles(x86)", std::nullopt);
  env.set("LOCALAPPDATA", (tmp.path() / "local").string());
  AppEntry app = test::app_entry("demo", "Demo App");
  app.windows_display_name = "Demo App";
  EXPECT_EQ(detect_installed(app), std::nullopt);

  const fs::path exe = tmp.file("local/Programs/Demo App/Demo App.exe");
  EXPECT_EQ(detect_installed(app), (InstalledApp{exe, std::nullopt}));
  // An earlier root wins.
  const fs::path earlier = tmp.file("pf/DemoApp/x64/DemoApp.exe");
  EXPECT_EQ(detect_installed(app), (InstalledApp{earlier, std::nullopt}));
}

class DetectFromFolders : public testing::DetectTest {};

TEST_F(DetectFromFolders, TheSearchTakesTheVersionResourceAndCandidateOrder) {
  AppEntry app = demo;
  app.windows_display_name = "Demo Studio";
  // The display-name folder of the first root comes before every folder of the second root.
  const fs::path second = tmp.file("b/Demo App/DemoApp.exe");
  const fs::path first = tmp.file("a/Demo Studio/DemoApp.exe");
  versions.files[first] = {{"\\", fixed_info(0, 0, 0, 0, 0, 0, 0, 0)}};
  versions.files[second] = {{"\\", fixed_info(0, 0, 0, 0, 2, 0, 0, 0)}};
  roots = {tmp.path() / "a", tmp.path() / "b"};
  EXPECT_EQ(detect(app), (InstalledApp{first, std::nullopt}));
  fs::remove(first);
  EXPECT_EQ(detect(app), (InstalledApp{second, "2.0.0"}));
}

}  // namespace
}  // namespace hub
