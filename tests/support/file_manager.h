#pragma once
// A recording stand-in for the file manager that the Hub shows saved files in (reveal), for the scope:
// Linux: dbus-send and xdg-open scripts first on PATH (the Hub asks the file manager over the session
// bus with dbus-send, or without a bus opens the file's folder with xdg-open, which counts as showing
// the file), which record their arguments; Windows: the stand-in explorer.exe that is the test prefix's
// Explorer (windows/stubs/explorer.c), told through its
// HUB_EXPLORER_RECORD variable to record each file it is asked to show. The system's part is in
// file_manager_linux.cpp and file_manager_windows.cpp.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace hub::test {

class FileManagerStandIn {
 public:
  // `dir`: a folder of the test's own for the stand-ins and their record.
  explicit FileManagerStandIn(const std::filesystem::path& dir);
  ~FileManagerStandIn();  // the environment as it was
  FileManagerStandIn(const FileManagerStandIn&) = delete;
  FileManagerStandIn& operator=(const FileManagerStandIn&) = delete;

  // How many times a file was shown so far.
  std::size_t reveals() const;
  // Whether this file was shown.
  bool revealed(const std::filesystem::path& file) const;

 private:
  std::filesystem::path record_;
  std::string variable_;  // the variable the stand-in is set up through
  std::optional<std::string> previous_;
};

}  // namespace hub::test
