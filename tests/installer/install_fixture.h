#pragma once
// A running Hub core for install and plug-in download tests (CoreFixture's runtime, HTTP client,
// catalogue, release map, in-memory UI and local server) with a temporary folder of its own, a key pair
// made for the test, every row update recorded, and zip archives built with libarchive.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/app_tiles.h"
#include "installer/folders.h"
#include "installer/installer.h"
#include "installer/zip_expand.h"
#include "log_bundle/zip_entry_name.h"
#include "support/core_fixture.h"
#include "support/file_manager.h"
#include "support/log_capture.h"
#include "support/temp_env.h"
#include "support/user_folders.h"

namespace hub::test {

namespace fs = std::filesystem;

// Remembers every row as it was set, in order.
class RecordingUi : public MemoryUiPort {
 public:
  void set_app_row(std::size_t index, AppTile row) override {
    history.emplace_back(index, row);
    MemoryUiPort::set_app_row(index, std::move(row));
  }
  std::vector<AppTile> rows_of(std::size_t index) const {
    std::vector<AppTile> out;
    for (const auto& [i, r] : history)
      if (i == index) out.push_back(r);
    return out;
  }
  std::vector<std::pair<std::size_t, AppTile>> history;
};

struct ZipItem {
  std::string path;
  std::string data;
  std::string symlink;  // set: a symbolic link to this text instead of a file
  bool directory = false;
};

// A zip archive holding the items, in order, with the names exactly as given: UTF-8, flagged so where
// they go beyond ASCII, as zips made on Windows carry them.
inline std::string make_zip(const std::vector<ZipItem>& items) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_options(a, "zip:hdrcharset=UTF-8");
  auto write_cb = [](archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
    static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
  };
  archive_write_open2(a, &out, nullptr, write_cb, nullptr, nullptr);
  for (const ZipItem& item : items) {
    archive_entry* e = archive_entry_new();
    log_bundle::set_entry_name(e, item.path);  // UTF-16 on Windows: a narrow name there is ANSI
    if (!item.symlink.empty()) {
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_perm(e, 0777);
      archive_entry_set_symlink(e, item.symlink.c_str());
      archive_entry_set_size(e, 0);
    } else if (item.directory) {
      archive_entry_set_filetype(e, AE_IFDIR);
      archive_entry_set_perm(e, 0755);
      archive_entry_set_size(e, 0);
    } else {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, static_cast<la_int64_t>(item.data.size()));
    }
    archive_write_header(a, e);
    if (!item.data.empty()) archive_write_data(a, item.data.data(), item.data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// The zip with the named entry's central-directory record saying "made on Unix" with this file type
// (AE_IFIFO, AE_IFCHR, …) in its mode: what a zip writer that keeps such entries gives, which
// libarchive's own writer does not.
inline std::string with_unix_type(std::string zip, std::string_view name, unsigned type) {
  auto u16 = [&](std::size_t at) {
    return unsigned(static_cast<unsigned char>(zip[at])) | unsigned(static_cast<unsigned char>(zip[at + 1]))
                                                               << 8;
  };
  const std::string signature("PK\x01\x02", 4);
  for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
    const std::size_t name_length = u16(at + 28);
    if (zip.compare(at + 46, name_length, name) != 0) continue;
    zip[at + 5] = 3;  // made by: Unix
    const unsigned mode = type | 0666u;
    zip[at + 40] = static_cast<char>(mode & 0xff);
    zip[at + 41] = static_cast<char>(mode >> 8);
    return zip;
  }
  ADD_FAILURE() << "no entry " << name;
  return zip;
}

inline std::string to_base64(const unsigned char* data, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

class InstallFixture : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    (void)LogCapture::get();
    ASSERT_GE(sodium_init(), 0);
    fs::create_directories(home_ / "tmp");
    tmpdir_.emplace(UserFolder::temp, home_ / "tmp");
    config_.emplace(UserFolder::roaming_app_data, home_ / "config");
    crypto_sign_keypair(pk_, sk_);
    env_.public_key = to_base64(pk_, sizeof pk_);
  }
  std::shared_ptr<MemoryUiPort> make_ui() override { return recording_; }
  void TearDown() override {
    file_manager_.reset();
    downloads_folder_.reset();
    CoreFixture::TearDown();
    tmpdir_.reset();
    config_.reset();
  }

  // For plug-in downloads: the user's Downloads folder in the home, and a recording stand-in for the
  // file manager (support/file_manager.h).
  void use_downloads() {
    downloads_ = home_ / "Downloads";
    fs::create_directories(downloads_);
    downloads_folder_.emplace(UserFolder::downloads, downloads_);
    file_manager_.emplace(home_ / "file-manager");
  }
  // How many times a file was shown in the file manager, and whether this one was.
  std::size_t reveals() const { return file_manager_->reveals(); }
  bool revealed(const fs::path& file) const { return file_manager_->revealed(file); }

  // The catalogue and the app list hold these applications, in order.
  void set_apps(const std::vector<AppEntry>& entries) { core_->set_apps(entries); }
  static AppEntry app(std::string id, std::string name) {
    AppEntry e;
    e.id = std::move(id);
    e.name = std::move(name);
    return e;
  }

  std::string sign(const std::string& bytes) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         sk_);
    return to_base64(sig, sizeof sig);
  }
  // The release of a file served at path, signed with the test's key (or with `signature` as given).
  ReleaseInfo release_of(const std::string& path, const std::string& body,
                         std::optional<std::string> arguments = std::nullopt) {
    server_.route(path, HttpResponse{200, body});
    ReleaseInfo r;
    r.version = "2.4.0";
    r.url = server_.url(path);
    r.ed_signature = sign(body);
    r.installer_arguments = std::move(arguments);
    return r;
  }

  void install(const std::string& id) { run_task(run_install(*context_, id, env_)); }

  // Every file left in the install folders under the Hub's temporary folder.
  std::vector<fs::path> left_downloads() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& d : fs::directory_iterator(hub_temp_dir().value(), ec)) {
      if (!d.is_directory() || d.path().filename().string().rfind("install-", 0) != 0) continue;
      for (const auto& f : fs::directory_iterator(d.path(), ec)) out.push_back(f.path());
    }
    return out;
  }
  std::size_t install_folders() const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& d : fs::directory_iterator(hub_temp_dir().value(), ec))
      if (d.path().filename().string().rfind("install-", 0) == 0) ++n;
    return n;
  }

  std::shared_ptr<RecordingUi> recording_ = std::make_shared<RecordingUi>();
  std::optional<ScopedUserFolder> tmpdir_;
  std::optional<ScopedUserFolder> config_;
  fs::path downloads_;
  std::optional<ScopedUserFolder> downloads_folder_;  // set by use_downloads
  std::optional<FileManagerStandIn> file_manager_;    // set by use_downloads
  unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk_[crypto_sign_SECRETKEYBYTES];
  InstallEnvironment env_;
};

}  // namespace hub::test
