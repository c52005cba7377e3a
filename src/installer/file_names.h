#pragma once
// The names an install works with: the file name a download URL gives, the kind of installer by that
// name, and folder names that stay one level under their parent. Pure text functions.

#include <string>
#include <string_view>

namespace hub {

// The name a download gets when its URL gives none that can be used.
inline constexpr std::string_view FALLBACK_FILE_NAME = "download.bin";

// The file name a download URL gives: the text after its last '/' (the whole URL without one), cut at
// its first '?' or '#'. "download.bin" when that leaves an empty name, "." or "..", or a name holding a
// backslash, a colon or NUL. No percent-decoding.
std::string file_name_from_url(std::string_view url);

// The name a file saved for the user from this URL gets: file_name_from_url without its leading dots,
// so that it is never hidden and never takes the place of a dot-file (".bashrc" where the Downloads
// folder is the home folder); "download.bin" for a name of dots alone.
std::string visible_file_name(std::string_view url);

// What an install does with a downloaded file, by the extension of its name: the text after the last
// '.', exactly three characters, ASCII case ignored; a name whose only '.' is its first character has none.
enum class InstallerKind { Exe, Zip, Unsupported };
InstallerKind installer_kind(std::string_view file_name);

// Whether the text can stand as one folder's name under another: not empty, not "." or "..", and without
// '/', '\\', ':' or NUL.
bool is_plain_folder_name(std::string_view name);

}  // namespace hub
