#pragma once
// Test helpers for real files and a real environment: a temporary folder that removes itself, an
// environment variable or the working folder set for a scope, and reading a whole file. The system's part
// (making the folder, changing the environment) is in temp_env_linux.cpp and temp_env_windows.cpp.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace hub::test {

// A fresh folder in the system's temporary folder whose name starts with prefix and ends with random
// letters ("<prefix>XXXXXX"); throws when none can be made.
std::filesystem::path make_temp_dir(std::string_view prefix);
// Sets the variable (names and values UTF-8) or, for nullopt, removes it, in the C runtime's copy that
// getenv reads and in what child processes inherit.
void set_env(const std::string& name, const std::optional<std::string>& value);

// A fresh folder (make_temp_dir), removed with everything in it at the end of its scope (its own
// permissions are given back first, so a test may take them away).
class TempDir {
 public:
  explicit TempDir(std::string_view prefix) : path_(make_temp_dir(prefix)) {}
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, nullopt) one environment variable for the scope and restores its previous value,
// or its absence, at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set_env(name_, value);
  }
  ~ScopedEnv() { set_env(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The process's working folder for the scope, and back: where a relative path would be looked up.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingFolder() {
    std::error_code ec;
    std::filesystem::current_path(before_, ec);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path before_;
};

// The whole file, byte for byte; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace hub::test
