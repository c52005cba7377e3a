/*
 * Drives one install from the click to the row update. run_install resolves the catalogue entry
 * and holds the application's claim for the whole task, then passes the release to install_app.
 * install_app makes the download file through a callback that first clears earlier attempt
 * folders, streams the body with download_to_file and verifies the signature on the blocking pool.
 * install_verified then runs an .exe through the launcher, falling back to an elevated run on the
 * blocking pool, or expands a .zip under the programs folder, then deletes the download. Errors
 * travel up as text and end in the row.
 */
#include "installer/installer.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "appcast/release_map.h"
#include "catalogue/app_catalogue.h"
#include "installed_apps/installed.h"
#include "installer/claims.h"
#include "installer/file_names.h"
#include "installer/folders.h"
#include "installer/zip_expand.h"
#include "logging/log.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/listing.h"
#include "platform/platform.h"
#include "shell/shell_helpers.h"
#include "text/unicode.h"

namespace hub {

namespace fs = std::filesystem;

namespace {

// Shared by plain and elevated runs; for example, 3 prints as 3 and 0xFFFFFFFF prints as -1.
std::string exit_code_text(std::uint32_t code) {
  // Codes of 0x80000000 and above (status codes of the system) read as negative numbers.
  return fmt::format("installer exited with code {}", static_cast<std::int32_t>(code));
}

// Used both for an elevated run without a readable code and for a plain child that could not be
// waited for or did not exit.
constexpr std::string_view TERMINATED_TEXT = "installer was terminated before it finished";

// The start of the names of an application's install folders: "install-", 16 hex digits of the id's
// 64-bit FNV-1a hash (ids are any text; the name must be a plain one), "-".
std::string install_folder_prefix(std::string_view id) {
  // With an empty id the loop does nothing and the prefix is "install-cbf29ce484222325-"; any id
  // gives 25 characters.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : id) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  // Zero padding keeps every prefix the same length, so one id's prefix cannot be the start of
  // another's.
  return fmt::format("install-{:016x}-", h);
}

// The application's earlier attempts go: a failed one kept its download, which only the latest
// failed attempt keeps. Links are not followed.
void remove_earlier_attempts(const fs::path& temp, const std::string& prefix) {
  // A folder that cannot be listed is left alone, and the new attempt goes on regardless.
  auto entries = platform::list_folder(temp);
  if (!entries) return;
  for (const platform::FolderEntry& e : *entries) {
    const std::string name = platform::path_utf8(e.path.filename());
    // The name must be longer than the prefix; only directories go, and failed removals are
    // ignored.
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        e.type == platform::EntryType::Directory)
      (void)platform::remove_tree(e.path);
  }
}

}  // namespace

std::string installer_arguments_text(const std::optional<std::string>& installer_arguments) {
  return installer_arguments ? *installer_arguments : std::string("/S");
}

Result<std::optional<std::uint32_t>> run_elevated(platform::InstallerLauncher& launcher,
                                                  const fs::path& installer, const std::string& arguments) {
  // Blocks until the launcher reports how the elevated start ended.
  platform::ElevatedLaunch launch = launcher.run_elevated(installer, arguments);
  switch (launch.kind) {
    case platform::ElevatedLaunch::Kind::Finished:
      // A Finished launch may still carry no exit code, which elevated_install_result reads as
      // terminated.
      return launch.exit_code;
    case platform::ElevatedLaunch::Kind::Untracked:
      return Error{"installer started as administrator but couldn't be tracked to completion"};
    case platform::ElevatedLaunch::Kind::Declined:
      return Error{
          "this installer needs administrator rights, and the Windows permission prompt was declined"};
    case platform::ElevatedLaunch::Kind::Failed:
      // Failed, and any kind the cases above do not list, falls through to the text carrying the
      // launcher's own error.
      break;
  }
  return Error{"installer failed to launch as administrator: " + launch.error};
}

Result<void> elevated_install_result(const Result<std::optional<std::uint32_t>>& outcome) {
  // An error is checked first, then a missing code, then a nonzero code; for example, Finished
  // with code 1 gives "installer exited with code 1".
  if (!outcome) return Error{outcome.error()};
  if (!outcome.value()) return Error{std::string(TERMINATED_TEXT)};
  if (*outcome.value() != 0) return Error{exit_code_text(*outcome.value())};
  return Ok{};
}

asio::awaitable<Result<void>> run_exe_installer(RuntimeHandle runtime, platform::InstallerLauncher& launcher,
                                                fs::path installer, std::string arguments) {
  std::vector<std::string> words;
  // For example, "/S /D=x" becomes two words for the direct start, while the elevated run below
  // gets the text unsplit.
  for (std::string_view w : text::split_ws(arguments)) words.emplace_back(w);
  platform::InstallerStart start = launcher.start(installer, words);

  if (start.kind == platform::InstallerStart::Kind::ElevationRequired) {
    log::info(log::TARGET_INSTALLER, "installer {} requires elevation; asking via UAC",
              text::to_valid_utf8(platform::path_utf8(installer)));
    // The job captures the launcher by pointer and the installer and arguments by value; the
    // launcher must outlive the job.
    platform::InstallerLauncher* elevated_by = &launcher;
    auto job = [elevated_by, installer, arguments] {
      return run_elevated(*elevated_by, installer, arguments);
    };
    std::optional<Result<std::optional<std::uint32_t>>> outcome;
    std::string failure = "unknown error";
    // An exception thrown by the pool hop becomes an install error instead of leaving the task;
    // one not derived from std::exception keeps "unknown error".
    try {
      outcome.emplace(co_await runtime->run_blocking(std::move(job)));
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
    }
    if (!outcome) co_return Error{"installer failed to launch: " + failure};
    co_return elevated_install_result(*outcome);
  }
  // Any start without a child handle counts as a failed launch.
  if (start.kind == platform::InstallerStart::Kind::Failed || !start.child) {
    co_return Error{"installer failed to launch: " + start.error};
  }

  // The wait is asynchronous, so no thread is held while the installer runs.
  Result<platform::ExitStatus> status = co_await platform::async_wait_for_exit(*start.child);
  // A child that could not be waited for ended in a way nobody can tell any more.
  if (!status || !status->exited) co_return Error{std::string(TERMINATED_TEXT)};
  if (status->code != 0) co_return Error{exit_code_text(static_cast<std::uint32_t>(status->code))};
  co_return Ok{};
}

// Runs or expands a downloaded file whose signature has been checked, then deletes it.
asio::awaitable<Result<void>> install_verified(RuntimeHandle runtime, fs::path file, std::string name,
                                               std::string app_name,
                                               std::optional<std::string> installer_arguments,
                                               platform::InstallerLauncher* launcher) {
  // The kind comes from the URL's file name, not from the file's content.
  switch (installer_kind(name)) {
    case InstallerKind::Exe: {
      // A failure here is reported as a launch failure.
      auto runnable = platform::make_executable(file);
      if (!runnable) co_return Error{"installer failed to launch: " + runnable.error()};
      std::string arguments = installer_arguments_text(installer_arguments);
      Result<void> ran = co_await run_exe_installer(runtime, *launcher, file, std::move(arguments));
      // Returning early skips the deletion below, so a failed run keeps its download until the
      // next attempt clears it.
      if (!ran) co_return ran;
      break;
    }
    case InstallerKind::Zip: {
      // The folder's last part comes from the remote manifest: it must not lead anywhere else.
      if (!is_plain_folder_name(app_name)) co_return Error{"unsupported installer type for " + app_name};
      // The target path is worked out on the task, and only the expansion runs on the pool; for
      // example, "Tool" expands into Programs/Tool.
      auto expand = [file, target = programs_dir() / platform::path_from_utf8(app_name)] {
        return expand_zip(file, target);
      };
      Result<void> expanded = co_await runtime->run_blocking(std::move(expand));
      if (!expanded) co_return expanded;
      break;
    }
    case InstallerKind::Unsupported:
      co_return Error{"unsupported installer type for " + app_name};
  }

  (void)platform::remove_entry(file);
  (void)platform::remove_entry(file.parent_path());  // the install's own folder, empty now
  // The removals above ignore their failures, since the install itself has already succeeded.
  co_return Ok{};
}

asio::awaitable<Result<void>> install_app(RuntimeHandle runtime, http::Client client, AppEntry entry,
                                          ReleaseInfo release, WeakWindow window, RowRef row,
                                          InstallEnvironment env) {
  // Download into a new private folder of this attempt's own, so that no other install (another
  // application whose URL ends alike) writes, checks or runs the same file.
  const std::string name = file_name_from_url(release.url);
  // Shared with create_file, so the path it made can be read here once the download has finished.
  auto made_file = std::make_shared<std::optional<fs::path>>();
  auto create_file = [made_file, name,
                      prefix = install_folder_prefix(entry.id)]() -> Result<platform::OutputFile> {
    // Runs on the blocking pool only after the response has arrived, so no folder is made for a
    // request that got no answer.
    const Result<fs::path> made_temp = hub_temp_dir();
    if (!made_temp) return Error{"cannot create temp file: " + made_temp.error()};
    const fs::path& temp = made_temp.value();
    // Earlier folders go before the new one is made, so this attempt's own folder is never among
    // those removed.
    remove_earlier_attempts(temp, prefix);
    auto folder = platform::make_unique_dir(temp, prefix);
    if (!folder) return Error{"cannot create temp file: " + folder.error()};
    const fs::path path = folder.value() / platform::path_from_utf8(name);
    auto file = platform::OutputFile::create(path, platform::FileAccess::Private);
    if (!file) {
      (void)platform::remove_entry(folder.value());
      return Error{"cannot create temp file: " + file.error()};
    }
    *made_file = path;
    return file;
  };
  auto progress = [window, row](float p) { post_row_update<apply_install_progress>(window, row, p); };
  std::string url = release.url;
  Result<void> downloaded = co_await download_to_file(runtime, client, std::move(url), std::move(create_file),
                                                      std::move(progress), env.stall_timeout);
  if (!downloaded) co_return downloaded;
  const fs::path file = **made_file;

  // A release without a signature is still downloaded, then refused here, and its file stays in
  // its attempt folder.
  if (!release.ed_signature) co_return Error{"no signature in appcast; refusing to install"};
  // Read back through a map and checked on the blocking pool: hashing a large installer takes a while.
  auto check = [file, signature = *release.ed_signature, key = env.public_key]() -> Result<bool> {
    auto mapped = platform::MappedFile::open(file);
    if (!mapped) return Error{"cannot read download: " + mapped.error()};
    return verify_download_signature(mapped->bytes(), signature, key);
  };
  // An error from the check itself is passed on as it is, while a false result gets the tampering
  // text.
  Result<bool> verified = co_await runtime->run_blocking(std::move(check));
  if (!verified) co_return Error{verified.error()};
  if (!verified.value()) co_return Error{"signature verification failed; download may be tampered"};

  // The URL's file name picks the installer kind, while entry.name names the folder a zip expands
  // into.
  Result<void> done =
      co_await install_verified(runtime, file, name, entry.name, release.installer_arguments, env.launcher);
  co_return done;
}

asio::awaitable<void> run_install(TaskContext ctx, std::string id) {
  // The default environment: the built-in key, the standard stall time-out and the system
  // launcher.
  InstallEnvironment env;
  co_await run_install(std::move(ctx), std::move(id), std::move(env));
}

asio::awaitable<void> run_install(TaskContext ctx, std::string id, InstallEnvironment env) {
  const std::optional<std::size_t> index = ctx.catalogue->app_index(id);
  std::optional<AppEntry> entry = ctx.catalogue->find_app(id);
  // An id missing from either lookup ends the task with no row update.
  if (!index || !entry) co_return;
  // A second click while the application's install runs starts nothing: that install reports.
  std::optional<Claim> busy = claim_app(id);
  // The claim lives until this coroutine ends, so it covers the download, the install and the
  // final row update.
  if (!busy) co_return;
  const RowRef row{*index, id};
  std::optional<ReleaseInfo> release = ctx.releases->get(id);
  // Without release information the row fails before any download is tried.
  if (!release) {
    post_row_update<apply_no_release_info>(ctx.window, row);
    co_return;
  }
  post_row_update<mark_row_downloading>(ctx.window, row);

  Result<void> installed = co_await install_app(ctx.runtime, ctx.client, *entry, std::move(*release),
                                                ctx.window, row, std::move(env));
  if (installed) {
    // The version is detected again instead of being taken from the release; with no installed app
    // found, or no version, the row gets an empty string.
    std::optional<InstalledApp> found = detect_installed(*entry);
    std::string version = found && found->version ? *found->version : std::string();
    post_row_update<apply_install_done>(ctx.window, row, std::move(version));
  } else {
    // The log gets the full error, while the row gets a shortened text.
    log::error(log::TARGET_HUB, "install of {} failed: {}", id, installed.error());
    post_row_update<apply_install_failed>(ctx.window, row, short_error_text(installed.error()));
  }
}

}  // namespace hub
