// Replacing a file's content on Windows: a new file beside it, written and flushed to the disk, then
// moved over the old name in one step (platform::rename_entry).

#include "announcements/replace_file.h"

#include <windows.h>

#include <random>
#include <string>

#include "platform/listing.h"

namespace hub::announcements {

bool replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
  static constexpr wchar_t LETTERS[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    // In the same folder, so the move stays on one volume.
    temp = (path.parent_path() / (L"." + path.filename().wstring() + L".")).wstring();
    for (std::size_t i = 0; i < REPLACEMENT_RANDOM_CHARS; ++i) temp += LETTERS[rd() % 36];
    temp.append(REPLACEMENT_SUFFIX.begin(), REPLACEMENT_SUFFIX.end());
    h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (h == INVALID_HANDLE_VALUE) return false;

  bool ok = true;
  while (ok && !bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    ok = ::WriteFile(h, bytes.data(), chunk, &written, nullptr) && written > 0;
    bytes.remove_prefix(ok ? written : 0);
  }
  // The content must be on the disk before the name points at it.
  if (ok && !::FlushFileBuffers(h)) ok = false;
  if (!::CloseHandle(h)) ok = false;
  // A reader that has the file open without sharing its deletion holds the replace up for a moment.
  if (ok && !platform::rename_entry(temp, path)) ok = false;
  if (!ok) ::DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace hub::announcements
