// The Windows part of stand_in.h: stand_in.exe beside the test program, its steps appended after its
// own bytes (windows/stubs/stand_in.c reads them from there), paths and texts in UTF-8.
#include <windows.h>

#include "support/stand_in.h"

#include <fstream>
#include <stdexcept>

#include "support/temp_env.h"

namespace hub::test {

namespace {

// Three UTF-8 bytes per UTF-16 unit is enough: a character of one unit takes at most three, and a
// surrogate pair takes four for two units. The result is cut to the length written, and is empty
// on failure.
std::string utf8(const std::wstring& w) {
  std::string s(w.size() * 3 + 1, '\0');
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(),
                                      static_cast<int>(s.size()), nullptr, nullptr);
  s.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return s;
}

// The stand-in's own bytes, read once.
const std::string& stand_in_bytes() {
  // A static is set up once per process; if the lambda throws, setup is tried again on the next
  // call.
  static const std::string bytes = [] {
    // The buffer takes the longest wide path, and is cut to the length GetModuleFileNameW returns.
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    const std::filesystem::path stand_in = std::filesystem::path(self).parent_path() / "stand_in.exe";
    std::string b = read_file(stand_in);
    // read_file gives empty both for a missing file and for one that cannot be read.
    if (b.empty()) throw std::runtime_error("no stand_in.exe beside the test program");
    return b;
  }();
  return bytes;
}

}  // namespace

std::string StandIn::program() const {
  // The marker line after the executable's bytes is where stand_in.c finds its steps. One
  // tab-separated line per step follows.
  std::string out = stand_in_bytes() + "\n#hub-stand-in steps\n";
  for (const Step& s : steps_) {
    switch (s.kind) {
      case Step::arguments:
        out += "args\t" + utf8(s.file.wstring()) + "\n";
        break;
      case Step::append_arguments:
        out += "append-args\t" + utf8(s.file.wstring()) + "\n";
        break;
      case Step::append:
        // The text is already a UTF-8 string and goes in as it is; only the path is converted.
        out += "append\t" + utf8(s.file.wstring()) + "\t" + s.text + "\n";
        break;
      case Step::run:
        out += "run\t" + utf8(s.file.wstring()) + "\t" + s.text + "\n";
        break;
      case Step::pause:
        // The pause stays in milliseconds, not converted to seconds as the Linux script does.
        out += "sleep\t" + std::to_string(s.number) + "\n";
        break;
      case Step::exit:
        out += "exit\t" + std::to_string(s.number) + "\n";
        break;
      case Step::kill:
        out += "kill\n";
        break;
    }
  }
  return out;
}

void StandIn::write_to(const std::filesystem::path& file) const {
  const std::string bytes = program();
  // Written in binary mode, so the executable's bytes are not changed by newline conversion.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string killed_installer_text() {
  return "installer exited with code 1";
}

}  // namespace hub::test
