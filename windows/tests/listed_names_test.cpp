// Entries whose names end in dots or spaces, beside their twins without them: Windows strips such
// endings from a path it normalises, so a call on "evil." made through such a path reaches "evil". Every
// call on a listed entry must reach exactly that entry. The names are made through "\\?\" paths, which
// the system takes as they are.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/listing.h"
#include "win_test_support.h"

namespace hub::platform {
namespace {

namespace fs = std::filesystem;

class ListedNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each file holds its own name, so that what a call reached shows by its size and content.
    for (const wchar_t* name : {L"evil.", L"evil", L"dots...", L"trail ", L"trail", L"dir"}) {
      if (!make_file(root_ / name, name))
        GTEST_SKIP() << "the file system cannot hold the name " << test::utf8(name);
    }
    for (const wchar_t* name : {L"tree.", L"tree.\\sub ", L"tree"})
      if (!::CreateDirectoryW((root_ / name).c_str(), nullptr))
        GTEST_SKIP() << "no folder " << test::utf8(name);
    if (!make_file(root_ / L"tree.\\sub \\inner.", L"inner.") || !make_file(root_ / L"tree\\kept", L"kept"))
      GTEST_SKIP() << "no file in the folders";
    if (names() !=
        std::set<std::wstring>{L"evil.", L"evil", L"dots...", L"trail ", L"trail", L"dir", L"tree.", L"tree"})
      GTEST_SKIP() << "the file system does not keep names that end in dots or spaces apart";
  }

  void TearDown() override { (void)remove_tree(root_); }

  static bool make_file(const fs::path& path, std::wstring_view content) {
    HANDLE h =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::string bytes = test::utf8(fs::path(content));
    DWORD written = 0;
    const bool ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0;
    ::CloseHandle(h);
    return ok && written == bytes.size();
  }

  // The listed entries by name, the folder named as the Hub names its folders (not in the "\\?\" form).
  std::map<std::wstring, FolderEntry> listed() const {
    std::map<std::wstring, FolderEntry> out;
    auto entries = list_folder(dir_.path());
    EXPECT_TRUE(entries) << (entries ? "" : entries.error());
    if (entries)
      for (FolderEntry& e : *entries) out[e.path.filename().wstring()] = std::move(e);
    return out;
  }
  std::set<std::wstring> names() const {
    std::set<std::wstring> out;
    for (const auto& [name, entry] : listed()) out.insert(name);
    return out;
  }

  test::TempDir dir_{"hub-listed-names-"};
  const fs::path root_ = long_path(dir_.path());  // where the names are made and read back as they are
};

TEST_F(ListedNames, EachCallReachesTheEntryAsListed) {
  std::map<std::wstring, FolderEntry> entries = listed();
  // Looked at: the entry itself, of the size of its own name.
  for (const wchar_t* name : {L"evil.", L"dots...", L"trail ", L"evil", L"trail"}) {
    SCOPED_TRACE(test::utf8(name));
    const std::optional<FolderEntry> here = entry_at(entries.at(name).path);
    ASSERT_TRUE(here);
    EXPECT_EQ(here->type, EntryType::File);
    EXPECT_EQ(here->size, std::wstring_view(name).size());
    EXPECT_EQ(followed_type(entries.at(name).path), EntryType::File);
  }
  EXPECT_EQ(entry_at(entries.at(L"tree.").path)->type, EntryType::Directory);

  // Removed: the entry, never its twin.
  ASSERT_TRUE(remove_entry(entries.at(L"evil.").path));
  ASSERT_TRUE(remove_entry(entries.at(L"dots...").path));
  // Renamed: the entry, onto a name of its own.
  ASSERT_TRUE(rename_entry(entries.at(L"trail ").path, entries.at(L"dir").path));
  // A whole tree, whose names end in dots and spaces at every level.
  const Result<void> tree = remove_tree(entries.at(L"tree.").path);
  EXPECT_TRUE(tree) << (tree ? "" : tree.error());

  EXPECT_EQ(names(), (std::set<std::wstring>{L"evil", L"trail", L"dir", L"tree"}));
  EXPECT_EQ(test::read_file(root_ / L"evil"), "evil");
  EXPECT_EQ(test::read_file(root_ / L"trail"), "trail");
  EXPECT_EQ(test::read_file(root_ / L"dir"), "trail ");
  EXPECT_EQ(test::read_file(root_ / L"tree\\kept"), "kept");
}

}  // namespace
}  // namespace hub::platform
