/*
 * Pure string functions that turn a download URL into a file name, judge an installer by its
 * extension and check folder names. None of them touch the file system.
 */
#include "installer/file_names.h"

#include "text/unicode.h"

namespace hub {

std::string file_name_from_url(std::string_view url) {
  const auto slash = url.rfind('/');
  std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  const auto cut = name.find_first_of("?#");
  if (cut != std::string_view::npos) name = name.substr(0, cut);
  // The explicit length 3 keeps NUL in the set; a view built from the literal alone would stop at
  // the NUL.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
    return std::string(FALLBACK_FILE_NAME);
  return std::string(name);
}

std::string visible_file_name(std::string_view url) {
  std::string name = file_name_from_url(url);
  // For example, "..hidden" becomes "hidden", while a name of dots alone such as "..." finds no
  // start and gets the fallback name.
  const std::size_t start = name.find_first_not_of('.');
  if (start == std::string::npos) return std::string(FALLBACK_FILE_NAME);
  return name.substr(start);
}

InstallerKind installer_kind(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // A dot at 0 means ".zip" alone has no extension.
  if (dot == std::string_view::npos || dot == 0) return InstallerKind::Unsupported;
  const std::string_view ext = file_name.substr(dot + 1);
  // For example, "setup.exe.bak" gives "bak", which is Unsupported, and "a.EXE" gives Exe.
  if (ext.size() != 3) return InstallerKind::Unsupported;
  if (text::ascii_iequals(ext, "exe")) return InstallerKind::Exe;
  if (text::ascii_iequals(ext, "zip")) return InstallerKind::Zip;
  return InstallerKind::Unsupported;
}

bool is_plain_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace hub
