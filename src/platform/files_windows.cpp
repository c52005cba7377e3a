// Download files on Windows: a non-inheritable file handle written with WriteFile, a read-only file
// mapping for reading back, folders with a private security descriptor.

#include "platform/files.h"

#include <windows.h>

#include <random>
#include <string>
#include <utility>

#include "platform/win32.h"

namespace hub::platform {

namespace {

// OutputFile keeps its HANDLE in the int field fd_; this turns it back. The value -1 marks an
// object that holds no handle.
HANDLE handle_of(int fd) noexcept {
  return static_cast<HANDLE>(win32::int_to_handle(fd));
}

}  // namespace

Result<OutputFile> OutputFile::create(const fs::path& path, FileAccess access) {
  // Whatever has the name goes first (a link is deleted itself, not its target; overwriting a hard
  // link would change the file it shares), then the file is made new: CREATE_NEW opens nothing that
  // was planted meanwhile.
  if (!::DeleteFileW(path.c_str())) {
    const DWORD err = ::GetLastError();
    // A missing folder is let through as well; create_new then fails on the same path and reports
    // that.
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return make_error(win32::error_text(err));
  }
  return create_new(path, access);
}

Result<OutputFile> OutputFile::create_new(const fs::path& path, FileAccess access) {
  // sd must live until CreateFileW has read it. Private passes its descriptor; UserDefault passes
  // null, so the file gets the default security.
  const win32::PrivateDescriptor sd;
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = FALSE;  // never handed to a child process
  sa.lpSecurityDescriptor = access == FileAccess::Private ? sd.get() : nullptr;
  // With CREATE_NEW, any name already taken, a link included, makes the call fail. FILE_SHARE_READ
  // lets readers open the file while it is being written.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return make_error(win32::last_error_text());
  // The handle is stored in the int field the header declares. An invalid handle never reaches
  // here, because the check above returns first.
  return OutputFile(win32::handle_to_int(h));
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // The self-check keeps a self-move from closing the handle it would then go on holding.
    if (fd_ != -1) ::CloseHandle(handle_of(fd_));
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ != -1) ::CloseHandle(handle_of(fd_));
}

Result<void> OutputFile::write(std::string_view bytes) {
  if (fd_ == -1) return make_error(win32::error_text(ERROR_INVALID_HANDLE));
  while (!bytes.empty()) {
    // WriteFile takes a DWORD length, so each call writes at most 1 GiB; a 3 GiB buffer goes out
    // in three calls. A short write just leaves the rest for the next turn.
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(handle_of(fd_), bytes.data(), chunk, &written, nullptr)) {
      return make_error(win32::last_error_text());
    }
    bytes.remove_prefix(written);
  }
  return Ok{};
}

Result<void> OutputFile::sync() {
  if (fd_ == -1) return make_error(win32::error_text(ERROR_INVALID_HANDLE));
  if (!::FlushFileBuffers(handle_of(fd_))) return make_error(win32::last_error_text());
  return Ok{};
}

Result<void> OutputFile::close() {
  if (fd_ == -1) return make_error(win32::error_text(ERROR_INVALID_HANDLE));
  // fd_ is cleared before CloseHandle, so the object holds no handle even when closing fails. A
  // later close then reports an invalid handle, and the destructor does nothing.
  if (!::CloseHandle(handle_of(std::exchange(fd_, -1)))) return make_error(win32::last_error_text());
  return Ok{};
}

// Windows flushes one file at a time.
Result<void> sync_files(std::span<const fs::path> files) {
  for (const fs::path& file : files) {
    // FlushFileBuffers needs write access, hence GENERIC_WRITE. The wide share mode lets the open
    // succeed while others read, write or have a delete pending on the file.
    HANDLE h =
        ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return make_error(win32::last_error_text());
    const bool flushed = ::FlushFileBuffers(h) != 0;
    // The error is read here because CloseHandle may overwrite it.
    const DWORD err = ::GetLastError();
    ::CloseHandle(h);
    if (!flushed) return make_error(win32::error_text(err));
  }
  return Ok{};
}

Result<MappedFile> MappedFile::open(const fs::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return make_error(win32::last_error_text());
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (!::GetFileInformationByHandle(file, &info) || !::GetFileSizeEx(file, &size)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(file);
    return make_error(win32::error_text(err));
  }
  // Directories are refused, and so is anything that is not a disk file, such as a pipe or a
  // device.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return make_error("not a regular file");
  }
  if (size.QuadPart == 0) {  // a mapping of nothing cannot be made
    ::CloseHandle(file);
    return MappedFile(nullptr, 0);
  }
  // This can only trigger where size_t is narrower than the file size, and the whole view must fit
  // in the address space.
  if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
    ::CloseHandle(file);
    return make_error(win32::error_text(ERROR_FILE_TOO_LARGE));
  }
  // A maximum size of 0, 0 makes the mapping cover the whole file at its current length.
  HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  const DWORD map_err = ::GetLastError();
  ::CloseHandle(file);  // the mapping keeps the file
  if (mapping == nullptr) return make_error(win32::error_text(map_err));
  // Offset 0 and length 0 view the whole mapping.
  void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  const DWORD view_err = ::GetLastError();
  ::CloseHandle(mapping);  // the view keeps the mapping
  if (view == nullptr) return make_error(win32::error_text(view_err));
  return MappedFile(static_cast<const unsigned char*>(view), static_cast<std::size_t>(size.QuadPart));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    // UnmapViewOfFile releases the view, which is the last thing keeping the mapping and the file
    // open.
    if (data_ != nullptr) ::UnmapViewOfFile(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
}

Result<fs::path> make_unique_dir(const fs::path& parent, std::string_view prefix) {
  // The alphabet has 62 characters, so rd() % 62 reaches every one of them; six picks give 62^6,
  // about 5.7e10, names.
  static constexpr wchar_t LETTERS[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  const win32::PrivateDescriptor sd;
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.lpSecurityDescriptor = sd.get();
  DWORD err = ERROR_SUCCESS;
  // Up to 100 names are tried. Only a taken name leads to another try; any other error stops the
  // loop and is reported. After 100 collisions the reported error is ERROR_ALREADY_EXISTS.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = win32::widen(prefix);
    for (int i = 0; i < 6; ++i) name += LETTERS[rd() % 62];
    const fs::path p = parent / name;
    // When sd yields no descriptor, null attributes give the folder the default security instead.
    if (::CreateDirectoryW(p.c_str(), sd.get() != nullptr ? &sa : nullptr)) return p;
    err = ::GetLastError();
    if (err != ERROR_ALREADY_EXISTS) break;
  }
  return make_error(win32::error_text(err));
}

Result<void> make_executable(const fs::path& file) {
  // Windows runs a file by its extension; there is no permission to add. The file must exist.
  if (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
    return make_error(win32::last_error_text());
  return Ok{};
}

}  // namespace hub::platform
