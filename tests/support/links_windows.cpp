// The Windows part of links.h: the C++ library makes no links here, the system call does. Wine's call
// reports success and makes nothing, so a link counts as made only when it is there afterwards.
#include <windows.h>

#include "support/links.h"

namespace hub::test {

namespace {

bool is_link(const std::filesystem::path& p) {
  const DWORD attributes = ::GetFileAttributesW(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  // Unprivileged creation is honoured with developer mode on; older systems refuse the flag, so the
  // plain call is tried too.
  const DWORD folder = SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             folder | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      !::CreateSymbolicLinkW(link.c_str(), target.c_str(), folder)) {
    return false;
  }
  return is_link(link);
}

}  // namespace hub::test
