#pragma once
// Symbolic links for tests, made the way each system makes them: Linux: symlink(2) through
// std::filesystem; Windows: CreateSymbolicLinkW, as a user allowed to make them (developer mode, or
// the privilege) can. Wine makes none, and a test that needs one skips where none can be made. The
// system's part is in links_linux.cpp and links_windows.cpp.

#include <filesystem>

namespace hub::test {

// A symbolic link at `link` to the folder `target`; false when the system makes none here.
bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace hub::test
