// Appends numbered lines "<tag> <n>\n" to the daily file in a folder through the Hub's daily-file
// writer: log_appender <folder> <tag> <count>. Exits 0 when every line was written.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "logging/daily_file.h"
#include "platform/win32.h"

int wmain() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 4) return 2;
  hub::log::DailyFileWriter writer{std::filesystem::path(argv[1])};
  if (!writer.open()) return 3;
  const std::string tag = hub::platform::win32::narrow(argv[2]);
  const int count = std::stoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    // Long lines, so that a write split by the system would show.
    const std::string line = tag + " " + std::to_string(i) + " " + std::string(200, tag[0]) + "\n";
    if (!writer.write_line(line)) return 4;
  }
  return 0;
}
