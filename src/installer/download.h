#pragma once
// One download streamed into a file, with the progress an app card shows. Shared by installs and
// plug-in downloads; each decides where its file goes.

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <string>

#include "core/result.h"
#include "http/http_client.h"
#include "platform/files.h"
#include "runtime/runtime.h"

namespace hub {

// A download that receives nothing for this long fails as interrupted. Slow downloads of any size
// have no time-out otherwise.
inline constexpr std::chrono::seconds DOWNLOAD_STALL_TIMEOUT{60};

// GETs url with the shared client (no time-out of its own besides the stall rule) and writes the body
// to the file that create_file makes once the response has arrived; create_file's error is the
// download's error as it stands. Making, writing and closing the file run on the runtime's blocking
// pool, never where the client drives its transfers: a slow disk or a name that blocks holds up only
// this download (its transfer pauses while the file is behind). A redirect from https to plain http is
// refused. progress (on the task) gets 0.0 once the file exists, written / total for every piece of
// the body when the response declared a length above 0 (32-bit float, at most 1.0), and 1.0 once the
// file is complete and closed. With to_disk, the complete file is put on the disk itself before it is
// closed (for a file that is then renamed into place, so that the name never points at a file a power
// loss could leave empty). Error texts: "download failed: {}" (request or status), "download
// interrupted: {}" (receiving), "write failed: {}", "flush failed: {}".
enum class SyncToDisk { No, Yes };
asio::awaitable<Result<void>> download_to_file(RuntimeHandle runtime, http::Client client, std::string url,
                                               std::function<Result<platform::OutputFile>()> create_file,
                                               std::function<void(float)> progress,
                                               std::chrono::seconds stall_timeout = DOWNLOAD_STALL_TIMEOUT,
                                               SyncToDisk to_disk = SyncToDisk::No);

}  // namespace hub
