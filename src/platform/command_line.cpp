// Windows command-line quoting (the inverse of CommandLineToArgvW and the C runtime's splitting).

#include "platform/command_line.h"

namespace hub::platform {

std::string quote_windows_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out;
  out.reserve(arg.size() + 2);
  out += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // 2n backslashes and \" give n backslashes and a literal quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      // Backslashes not followed by a quote are literal.
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled, so the quote stays a delimiter.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::optional<std::string> windows_command_line(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  const std::string& program = argv.front();
  if (program.find_first_of(std::string_view("\"\0", 2)) != std::string::npos) return std::nullopt;
  std::string line;
  if (program.empty() || program.find_first_of(" \t") != std::string::npos) {
    line = '"' + program + '"';
  } else {
    line = program;
  }
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i].find('\0') != std::string::npos) return std::nullopt;
    line += ' ';
    line += quote_windows_argument(argv[i]);
  }
  return line;
}

}  // namespace hub::platform
