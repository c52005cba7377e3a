#pragma once
// The announcements state file's tests: a temporary home whose local application data folder is the
// user's for the test (support/user_folders.h), and the state file's place in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_env.h"
#include "support/user_folders.h"

namespace hub::announcements {

namespace fs = std::filesystem;
using test::read_file;

class StateFile : public ::testing::Test {
 protected:
  fs::path file() const { return home_.path() / "data" / "BrindlecotHub" / "announcements.json"; }
  void write(const std::string& bytes) const {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  std::vector<fs::path> folder_entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(file().parent_path())) out.push_back(e.path().filename());
    return out;
  }

  test::TempDir home_{"hub-announce-state-"};
  // The folder exists, as the user's local application data always does (Windows names only a folder
  // that exists).
  const bool data_made_ = fs::create_directories(home_.path() / "data");
  test::ScopedUserFolder data_{test::UserFolder::local_app_data, home_.path() / "data"};
};

}  // namespace hub::announcements
