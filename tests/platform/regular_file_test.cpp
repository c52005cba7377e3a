// Reading a small regular file whole: what is read, the size cap at its edge, and what is not a regular
// file. FIFOs and devices, which would block or never end, are tried where the Hub's own files are
// read (the announcements state and the row icons).
#include "platform/regular_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_env.h"

namespace hub::platform {
namespace {

namespace fs = std::filesystem;

TEST(ReadRegularFile, TheWholeFileUpToTheCapAndNothingElse) {
  test::TempDir tmp("hub-regular-file-");
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(tmp.path() / name, std::ios::binary) << bytes;
    return tmp.path() / name;
  };
  const std::string big(100000, 'b');
  struct Case {
    const char* what;
    fs::path path;
    std::size_t cap;
    std::optional<std::string> read;
  };
  fs::create_directory(tmp.path() / "folder");
  const std::vector<Case> cases = {
      {"a small file", write("small", std::string("a\0b\r\n", 5)), 16, std::string("a\0b\r\n", 5)},
      {"an empty file", write("empty", ""), 16, std::string()},
      {"a file of exactly the cap", write("big", big), big.size(), big},
      {"a file one byte past the cap", tmp.path() / "big", big.size() - 1, std::nullopt},
      {"a folder", tmp.path() / "folder", 16, std::nullopt},
      {"nothing at the path", tmp.path() / "missing", 16, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_regular_file(c.path, c.cap), c.read);
  }
}

}  // namespace
}  // namespace hub::platform
