// Terminal-server awareness. Every program of the build is marked terminal-server aware in its PE
// header, and the system programs the Hub starts and its last-resort temporary folder come from the
// system's own Windows folder even where the Windows-folder call answers a private copy of the user's,
// which a Remote Desktop session host gives a program that is not so marked: that call is replaced here,
// for this program's own calls, by one that answers such a copy holding a planted explorer.exe.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/platform.h"
#include "platform/win32.h"
#include "win_test_support.h"

namespace hub {
namespace {

namespace fs = std::filesystem;

// The DllCharacteristics of a 64-bit PE image's optional header, from the image's first bytes.
std::optional<WORD> dll_characteristics(const unsigned char* image, std::size_t size) {
  IMAGE_DOS_HEADER dos;
  if (size < sizeof dos) return std::nullopt;
  std::memcpy(&dos, image, sizeof dos);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return std::nullopt;
  const auto at = static_cast<std::size_t>(dos.e_lfanew);
  IMAGE_NT_HEADERS64 nt;
  if (size < at + sizeof nt) return std::nullopt;
  std::memcpy(&nt, image + at, sizeof nt);
  if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
    return std::nullopt;
  return nt.OptionalHeader.DllCharacteristics;
}

std::optional<WORD> file_dll_characteristics(const fs::path& exe) {
  std::ifstream in(exe, std::ios::binary);
  std::vector<unsigned char> head(4096);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  return dll_characteristics(head.data(), static_cast<std::size_t>(in.gcount()));
}

TEST(TerminalServerAware, EveryProgramOfTheBuildIsMarked) {
  // This program as the system loaded it (its headers are mapped as the first page of the image)...
  const auto* self = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
  const std::optional<WORD> own = dll_characteristics(self, 4096);
  ASSERT_TRUE(own);
  EXPECT_NE(*own & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE, 0) << std::hex << *own;
  // ... and every program built beside it, among them the one with the Hub's own version resource.
  ASSERT_TRUE(fs::exists(test::helper("hub_version")));
  std::size_t programs = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(test::program_dir())) {
    if (e.path().extension() != L".exe") continue;
    ++programs;
    const std::optional<WORD> flags = file_dll_characteristics(e.path());
    ASSERT_TRUE(flags) << test::utf8(e.path());
    EXPECT_NE(*flags & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE, 0)
        << test::utf8(e.path()) << ": DllCharacteristics 0x" << std::hex << *flags;
  }
  EXPECT_GT(programs, 1u);
}

// Points this program's own calls of a KERNEL32 function (its import address table) at another
// function for the scope. Nothing to point when the program does not import the function.
class ImportReplaced {
 public:
  ImportReplaced(const char* name, const void* replacement) {
    auto* base = reinterpret_cast<unsigned char*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0;
         ++d) {
      if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "kernel32.dll") != 0) continue;
      const DWORD listed = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + listed);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + d->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
        const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) != 0) continue;
        slot_ = &slots->u1.Function;
        original_ = *slot_;
        write(reinterpret_cast<ULONGLONG>(replacement));
        return;
      }
    }
  }
  ~ImportReplaced() {
    if (slot_ != nullptr) write(original_);
  }
  ImportReplaced(const ImportReplaced&) = delete;
  ImportReplaced& operator=(const ImportReplaced&) = delete;

 private:
  void write(ULONGLONG value) {
    DWORD was = 0;
    ::VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &was);
    *slot_ = value;
    ::VirtualProtect(slot_, sizeof *slot_, was, &was);
  }
  ULONGLONG* slot_ = nullptr;
  ULONGLONG original_ = 0;
};

// The user's private copy of the Windows folder, as a session host answers GetWindowsDirectoryW.
std::wstring private_windows_folder;
UINT WINAPI private_windows_directory(LPWSTR buffer, UINT size) {
  const auto n = static_cast<UINT>(private_windows_folder.size());
  if (buffer == nullptr || size <= n) return n + 1;
  std::memcpy(buffer, private_windows_folder.c_str(), (n + 1) * sizeof(wchar_t));
  return n;
}

TEST(TerminalServerAware, ExplorerAndTheLastTemporaryFolderComeFromTheSystemsWindowsFolder) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT n = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
  ASSERT_GT(n, 0u);
  ASSERT_LE(n, static_cast<UINT>(MAX_PATH));
  const fs::path system_windows(std::wstring(buffer, n));

  test::TempDir copy("hub-private-windows-");
  fs::copy_file(fs::path(test::from_utf8(HUB_PLANTED_DIR)) / L"planted.exe", copy.path() / L"explorer.exe");
  private_windows_folder = copy.path().wstring();
  const ImportReplaced replaced("GetWindowsDirectoryW",
                                reinterpret_cast<const void*>(&private_windows_directory));

  EXPECT_EQ(fs::path(platform::win32::windows_directory()), system_windows);

  const fs::path file = copy.path() / ("shown-" + std::to_string(::GetCurrentProcessId()) + ".zip");
  std::ofstream(file) << "zip";
  platform::reveal_in_file_manager(file);
  // The prefix's Explorer records its command line beside the file; the planted one would leave
  // "explorer.exe.ran" beside itself.
  const fs::path report = fs::path(file.wstring() + L".explorer");
  ASSERT_TRUE(test::wait_for_file(report));
  std::istringstream lines(test::read_file(report));
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(first, test::utf8(system_windows / L"explorer.exe") + " /select," + test::utf8(file));
  EXPECT_FALSE(fs::exists(copy.path() / L"explorer.exe.ran"));

  // Without an answer from GetTempPathW, the system's temporary folder is the Windows folder's Temp.
  const std::string long_folder = "C:\\" + std::string(150, 't') + "\\" + std::string(150, 'u');
  test::ScopedEnv tmp("TMP", long_folder);
  test::ScopedEnv temp("TEMP", long_folder);
  std::wstring answer(32768, L'\0');
  if (::GetTempPathW(static_cast<DWORD>(answer.size()), answer.data()) != 0)
    GTEST_SKIP() << "GetTempPathW answers a temporary folder longer than MAX_PATH (Wine answers none)";
  EXPECT_EQ(platform::system_temp_dir(), system_windows / L"Temp");
}

}  // namespace
}  // namespace hub
