/*
 * Windows counterpart: CreateFileW with CREATE_NEW makes the file, and its handle becomes a C
 * runtime descriptor and then a stdio stream. sync_file goes through fflush and then _commit on
 * that descriptor.
 */
#include "platform/exclusive_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "platform/listing.h"
#include "platform/win32.h"

namespace hub::platform {

Result<std::FILE*> create_new_file(const std::filesystem::path& given) {
  const std::filesystem::path path = long_path(given);  // at any length
  // CREATE_NEW fails when anything of that name exists, a link included.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return make_error(win32::last_error_text());
  // Once this succeeds, the descriptor owns the handle, and closing the descriptor closes the
  // handle too.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd == -1) {
    ::CloseHandle(h);
    ::DeleteFileW(path.c_str());
    return make_error("cannot open the new file");
  }
  std::FILE* f = ::_fdopen(fd, "wb");
  if (f == nullptr) {
    ::_close(fd);
    ::DeleteFileW(path.c_str());
    return make_error("cannot open the new file");
  }
  return f;
}

Result<void> sync_file(std::FILE* file) {
  if (std::fflush(file) != 0) return make_error("cannot write the file");
  if (::_commit(::_fileno(file)) != 0) return make_error("cannot write the file to the disk");
  return Ok{};
}

}  // namespace hub::platform
