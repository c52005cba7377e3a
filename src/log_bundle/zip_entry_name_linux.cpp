/*
 * Gives libarchive the entry name as UTF-8 text, unchanged, on Linux.
 */
#include "log_bundle/zip_entry_name.h"

namespace hub::log_bundle {

void set_entry_name(archive_entry* entry, const std::string& utf8) {
  archive_entry_set_pathname_utf8(entry, utf8.c_str());
}

}  // namespace hub::log_bundle
