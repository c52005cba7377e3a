#pragma once
// Plug-in downloads: a plug-in's file is saved to the user's Downloads folder and shown in the file
// manager; the Hub installs nothing.

#include <asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "installer/download.h"
#include "runtime/task_context.h"

namespace hub {

// Where a plug-in from this URL is saved: visible_file_name(url) in the user's Downloads folder, else in
// the Hub's temporary folder. The folder is not created here.
std::filesystem::path downloads_path(std::string_view url);

// The task behind "Download" and "Download again". Ends without a trace for an id that is not in the
// catalogue or has no download URL (the Windows one, else the platform-independent one), and while the
// same application's download (or install) runs. The body is streamed into the saved file's name with
// ".part" appended (made afresh: nothing planted there is written through) and renamed onto it only once
// complete, so a failed download keeps an earlier copy. While another download saves under the same
// name, nothing is fetched: the row gets "download refused: another download is saving {name}".
// Success reveals the file and marks the row SavedToDownloads; a failure is logged at ERROR as
// "download of {id} failed: {error}" and returns the row to Plugin with the shortened error.
asio::awaitable<void> run_download(TaskContext ctx, std::string id);
asio::awaitable<void> run_download(TaskContext ctx, std::string id, std::chrono::seconds stall_timeout);

}  // namespace hub
