// libarchive's functions as the Hub calls them (zip expansion, the log bundle), opened on first use
// (late_library.h).
#include <archive.h>
#include <archive_entry.h>

#include "late_libs/forward.h"

namespace {

constinit hub::late_libs::LateLibrary archive_library("libarchive.so.13");

constexpr const char* NOT_AVAILABLE = "libarchive is not available";

}  // namespace

// Handles.
HUB_LATE_FORWARD(archive_library, archive*, archive_read_new, (), (), nullptr)
HUB_LATE_FORWARD(archive_library, archive*, archive_write_new, (), (), nullptr)
HUB_LATE_FORWARD(archive_library, archive*, archive_write_disk_new, (), (), nullptr)
HUB_LATE_FORWARD(archive_library, int, archive_read_free, (archive * a), (a), ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, int, archive_write_free, (archive * a), (a), ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, int, archive_errno, (archive * a), (a), -1)
HUB_LATE_FORWARD(archive_library, const char*, archive_error_string, (archive * a), (a), NOT_AVAILABLE)

// Reading.
HUB_LATE_FORWARD(archive_library, int, archive_read_support_format_zip, (archive * a), (a), ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, int, archive_read_open_filename,
                 (archive * a, const char* name, size_t block), (a, name, block), ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, int, archive_read_next_header, (archive * a, archive_entry** entry),
                 (a, entry), ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, int, archive_read_data_block,
                 (archive * a, const void** buffer, size_t* size, la_int64_t* offset),
                 (a, buffer, size, offset), ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, int, archive_read_data_skip, (archive * a), (a), ARCHIVE_FATAL)

// Writing, to an archive or to the disk.
HUB_LATE_FORWARD(archive_library, int, archive_write_set_format_zip, (archive * a), (a), ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, int, archive_write_set_options, (archive * a, const char* options),
                 (a, options), ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, int, archive_write_set_bytes_in_last_block, (archive * a, int bytes),
                 (a, bytes), ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, int, archive_write_open_FILE, (archive * a, FILE* file), (a, file),
                 ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, int, archive_write_disk_set_options, (archive * a, int flags), (a, flags),
                 ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, int, archive_write_header, (archive * a, archive_entry* entry), (a, entry),
                 ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, la_ssize_t, archive_write_data,
                 (archive * a, const void* data, size_t size), (a, data, size), ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, la_ssize_t, archive_write_data_block,
                 (archive * a, const void* data, size_t size, la_int64_t offset), (a, data, size, offset),
                 ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, int, archive_write_finish_entry, (archive * a), (a), ARCHIVE_FATAL)
HUB_LATE_FORWARD(archive_library, int, archive_write_close, (archive * a), (a), ARCHIVE_FATAL)

// Entries.
HUB_LATE_FORWARD(archive_library, archive_entry*, archive_entry_new, (), (), nullptr)
HUB_LATE_FORWARD(archive_library, void, archive_entry_free, (archive_entry * e), (e), (void)0)
HUB_LATE_FORWARD(archive_library, const char*, archive_entry_pathname, (archive_entry * e), (e), nullptr)
HUB_LATE_FORWARD(archive_library, const char*, archive_entry_pathname_utf8, (archive_entry * e), (e), nullptr)
HUB_LATE_FORWARD(archive_library, const char*, archive_entry_hardlink, (archive_entry * e), (e), nullptr)
HUB_LATE_FORWARD(archive_library, const char*, archive_entry_symlink, (archive_entry * e), (e), nullptr)
HUB_LATE_FORWARD(archive_library, mode_t, archive_entry_filetype, (archive_entry * e), (e), 0)
HUB_LATE_FORWARD(archive_library, void, archive_entry_copy_pathname, (archive_entry * e, const char* name),
                 (e, name), (void)0)
HUB_LATE_FORWARD(archive_library, void, archive_entry_copy_hardlink, (archive_entry * e, const char* name),
                 (e, name), (void)0)
HUB_LATE_FORWARD(archive_library, void, archive_entry_set_pathname_utf8,
                 (archive_entry * e, const char* name), (e, name), (void)0)
HUB_LATE_FORWARD(archive_library, void, archive_entry_set_filetype, (archive_entry * e, unsigned int type),
                 (e, type), (void)0)
HUB_LATE_FORWARD(archive_library, void, archive_entry_set_perm, (archive_entry * e, mode_t mode), (e, mode),
                 (void)0)
HUB_LATE_FORWARD(archive_library, void, archive_entry_set_size, (archive_entry * e, la_int64_t size),
                 (e, size), (void)0)
HUB_LATE_FORWARD(archive_library, void, archive_entry_set_mtime,
                 (archive_entry * e, time_t seconds, long nanos), (e, seconds, nanos), (void)0)
