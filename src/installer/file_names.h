#pragma once
// The names an install works with: the file name a download URL gives, the kind of installer by that
// name, and folder names that stay one level under their parent. Pure text functions.

#include <string>
#include <string_view>

namespace hub {

// The file name a download URL gives: the text after its last '/' (the whole URL without one), cut at
// its first '?' or '#'. "download.bin" when that leaves an empty name, "." or "..", or a name holding a
// backslash or a colon. No percent-decoding.
std::string file_name_from_url(std::string_view url);

// What an install does with a downloaded file, by the extension of its name: the text after the last
// '.', exactly three characters, ASCII case ignored; a name whose only '.' is its first character has none.
enum class InstallerKind { Exe, Zip, Unsupported };
InstallerKind installer_kind(std::string_view file_name);

// Whether the text can stand as one folder's name under another: not empty, not "." or "..", and without
// '/', '\\', ':' or NUL.
bool is_plain_folder_name(std::string_view name);

}  // namespace hub
