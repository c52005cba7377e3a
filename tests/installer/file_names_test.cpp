// The names an install works with (no download, no installer run).
#include "installer/file_names.h"

#include <gtest/gtest.h>

#include <string_view>

namespace hub {
namespace {

// file_name_from_url keeps the last path segment once the query and fragment are cut off. It gives
// "download.bin" when that segment is empty or a dot step, or when it holds a backslash or a drive
// prefix. Percent escapes are kept as written, and a bare name with no scheme is its own segment.
TEST(InstallerNames, FileNameFromUrl) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://dl.example/files/Setup-1.2.exe?sig=abc#x", "Setup-1.2.exe"},
      {"https://dl.example/files/", "download.bin"},
      {"https://dl.example/get?file=a/b.zip", "b.zip"},
      {"https://dl.example/plugin.zip?x=1", "plugin.zip"},
      {"https://dl.example/a%20b.exe", "a%20b.exe"},
      {"https://dl.example/x/?q", "download.bin"},
      {"https://dl.example/x/#frag", "download.bin"},
      {"https://dl.example/x/.", "download.bin"},
      {"https://dl.example/x/..", "download.bin"},
      {"https://dl.example/x/..?y", "download.bin"},
      {"https://dl.example/x/...", "..."},
      {"https://dl.example/x/evil\\..\\setup.exe", "download.bin"},
      {"https://dl.example/x/C:setup.exe", "download.bin"},
      {"setup.exe", "setup.exe"},
      {"", "download.bin"},
  };
  // Streaming c.url names the failing case in the message.
  for (const Case& c : cases) EXPECT_EQ(file_name_from_url(c.url), c.name) << c.url;
  // A NUL would end the name early where the file is opened: the name is refused like a backslash.
  using namespace std::string_view_literals;
  // The sv literal keeps the embedded NUL, which a const char* case would cut off before the name
  // reached the function.
  EXPECT_EQ(file_name_from_url("https://dl.example/x/setup.exe\0.zip"sv), "download.bin");
  EXPECT_EQ(file_name_from_url("https://dl.example/x/\0"sv), "download.bin");
  // A NUL in an earlier segment doesn't matter, since only the last segment becomes the name.
  EXPECT_EQ(file_name_from_url("https://dl.example/x\0/setup.exe"sv), "setup.exe");
}

// visible_file_name drops every leading dot. A name left empty, as "..." or ".." leave it, falls
// back to "download.bin", while dots inside the name or at its end stay.
TEST(InstallerNames, AFileSavedForTheUserIsNeverADotFile) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://dl.example/x/.bashrc", "bashrc"},
      {"https://dl.example/x/..profile?v=2", "profile"},
      {"https://dl.example/x/.config.zip#y", "config.zip"},
      {"https://dl.example/x/...", "download.bin"},
      {"https://dl.example/x/..", "download.bin"},
      {"https://dl.example/x/plug.in.zip", "plug.in.zip"},
      {"https://dl.example/x/plugin.zip.", "plugin.zip."},
  };
  for (const Case& c : cases) EXPECT_EQ(visible_file_name(c.url), c.name) << c.url;
}

// The kind comes from a final ".exe" or ".zip" in any letter case that has a stem before it. So
// ".exe" alone is Unsupported, ".hidden.exe" is Exe, and a trailing dot or a longer extension is
// Unsupported.
TEST(InstallerNames, KindByExtension) {
  struct Case {
    const char* name;
    InstallerKind kind;
  } cases[] = {
      {"setup.exe", InstallerKind::Exe},
      {"setup.EXE", InstallerKind::Exe},
      {"a.b.Zip", InstallerKind::Zip},
      {".hidden.exe", InstallerKind::Exe},
      {".exe", InstallerKind::Unsupported},
      {"..", InstallerKind::Unsupported},
      {"setup.msi", InstallerKind::Unsupported},
      {"setup.exe.", InstallerKind::Unsupported},
      {"setup.exee", InstallerKind::Unsupported},
      {"setup", InstallerKind::Unsupported},
      {"download.bin", InstallerKind::Unsupported},
  };
  for (const Case& c : cases) EXPECT_EQ(installer_kind(c.name), c.kind) << c.name;
}

}  // namespace
}  // namespace hub
