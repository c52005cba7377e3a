#pragma once
// Plug-in downloads: a plug-in's file is saved to the user's Downloads folder and shown in the file
// manager; the Hub installs nothing.

#include <asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "installer/download.h"
#include "runtime/task_context.h"

namespace hub {

// Where a plug-in from this URL is saved: visible_file_name(url) in the user's Downloads folder, else in
// the Hub's temporary folder (the error says why that cannot be made). The Downloads folder is not
// created here.
Result<std::filesystem::path> downloads_path(std::string_view url);

// Whether a file name is one of a download's temporary files: "." DOWNLOAD_TEMPORARY_PREFIX, 16
// lower-case hexadecimal digits, ".tmp". Saved names never start with a dot, so none is ever one.
inline constexpr std::string_view DOWNLOAD_TEMPORARY_PREFIX = "BrindlecotHub-download-";
bool is_download_temporary(std::string_view file_name);

// The task behind "Download" and "Download again". Ends without a trace for an id that is not in the
// catalogue or has no download URL (the Windows one, else the platform-independent one), and while the
// same application's download (or install) runs. The body is streamed into a temporary file of the
// download's own beside the saved file (a new name, made exclusively: nothing that is there already is
// opened or removed) and renamed onto the saved name only once complete, so a failed download keeps an
// earlier copy; the temporary file's name is as short whatever the saved one, so every name the file
// system takes can be saved. While another download saves under the same name, nothing is fetched:
// the row gets "download refused: another download is saving {name}". Without a folder to save to,
// the download fails with "cannot create file: {reason}". Success reveals the file and marks the row
// SavedToDownloads; a failure is logged at ERROR as "download of {id} failed: {error}" and returns the
// row to Plugin with the shortened error.
asio::awaitable<void> run_download(TaskContext ctx, std::string id);
asio::awaitable<void> run_download(TaskContext ctx, std::string id, std::chrono::seconds stall_timeout);

}  // namespace hub
