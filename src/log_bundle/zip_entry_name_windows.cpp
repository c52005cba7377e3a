/*
 * On Windows, widens the UTF-8 entry name to UTF-16 and hands the wide text to libarchive.
 */
#include "log_bundle/zip_entry_name.h"

#include "platform/win32.h"

namespace hub::log_bundle {

void set_entry_name(archive_entry* entry, const std::string& utf8) {
  archive_entry_copy_pathname_w(entry, platform::win32::widen(utf8).c_str());
}

}  // namespace hub::log_bundle
