#pragma once
// Windows command lines. A Windows program receives one command-line text and splits it itself; the
// C runtime and CommandLineToArgvW split it by the same rules, which these functions invert, so every
// argument arrives as one word, byte for byte.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hub::platform {

// One argument after the program name, written so that the splitting rules give it back unchanged:
// as it is when it holds no blank, tab, line feed, vertical tab or double quote and is not empty;
// otherwise enclosed in double quotes, each double quote preceded by a backslash and each run of
// backslashes before a double quote (or before the closing quote) doubled.
std::string quote_windows_argument(std::string_view arg);

// The whole command line: the program name (argv[0]), then each further argument quoted as above,
// separated by single blanks. The program name follows a rule of its own (it ends at the next blank
// unless quoted, and backslashes are not special in it): it is enclosed in double quotes when it is
// empty or holds a blank or tab. None when the program name holds a double quote, or any argument a
// NUL character, since no command line carries them.
std::optional<std::string> windows_command_line(const std::vector<std::string>& argv);

}  // namespace hub::platform
