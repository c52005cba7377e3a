#pragma once
// How an entry of the log bundle's zip gets its name (zip_entry_name_linux.cpp,
// zip_entry_name_windows.cpp). libarchive writes it as UTF-8 on both systems; on Windows it must be
// given in UTF-16, since a name given as UTF-8 goes through the ANSI code page there first and fails on
// every character that lacks.

#include <archive_entry.h>

#include <string>

namespace hub::log_bundle {

// Names the entry with the UTF-8 text.
void set_entry_name(archive_entry* entry, const std::string& utf8);

}  // namespace hub::log_bundle
