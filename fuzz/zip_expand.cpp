// Zip expansion with the input as the archive file. The target is a folder inside a private sandbox
// folder; whatever expand_zip answers, afterwards the sandbox holds the target folder and nothing else,
// the target is a real folder, no symbolic link inside it resolves (even dangling, as far as it goes)
// outside it, and no file in it is a hard link to a file elsewhere. The sandbox is emptied every run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include "check.h"
#include "installer/zip_expand.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_ARCHIVE = 1024 * 1024;

// Whether `p` (absolute and normalized) is `root` or below it.
bool inside(const fs::path& p, const fs::path& root) {
  const fs::path rel = p.lexically_normal().lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// Follows the link at `link` (a chain of links too) as the system would, resolving what exists and
// taking the rest as written; whether each step stays inside `root`.
bool link_resolves_inside(fs::path link, const fs::path& root) {
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    const fs::path to = fs::read_symlink(link, ec);
    if (ec) return true;  // no longer a link
    const fs::path folder = fs::canonical(link.parent_path(), ec);
    HUB_FUZZ_CHECK(!ec);
    const fs::path next = fs::weakly_canonical(to.is_absolute() ? to : folder / to, ec);
    if (ec) return true;
    if (!inside(next, root)) return false;
    if (!fs::is_symlink(fs::symlink_status(next, ec))) return true;
    link = next;
  }
  return true;  // a loop resolves nowhere
}

// Opens every folder below `dir` for its owner, so that the tree can be removed.
void open_up(const fs::path& dir) {
  std::error_code ec;
  ::chmod(dir.c_str(), 0700);
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
}

void empty_sandbox(const fs::path& sandbox) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(sandbox, ec))) {
    open_up(sandbox);
    fs::remove_all(sandbox, ec);
    HUB_FUZZ_CHECK(!ec);
  }
  fs::create_directory(sandbox, ec);
  HUB_FUZZ_CHECK(!ec);
}

void check_tree(const fs::path& base, const fs::path& sandbox, const fs::path& target) {
  std::error_code ec;
  // The private folder holds the archive and the sandbox; the sandbox holds the target alone.
  for (const fs::directory_entry& e : fs::directory_iterator(base)) {
    HUB_FUZZ_CHECK(e.path().filename() == "input.zip" || e.path().filename() == "sandbox");
  }
  for (const fs::directory_entry& e : fs::directory_iterator(sandbox)) {
    HUB_FUZZ_CHECK(e.path() == target);
  }
  if (!fs::exists(fs::symlink_status(target, ec))) return;
  HUB_FUZZ_CHECK(fs::is_directory(fs::symlink_status(target, ec)));
  open_up(target);
  const fs::path root = fs::canonical(target);

  // Regular files by inode, with how many names each has inside the target.
  std::map<std::pair<dev_t, ino_t>, std::pair<nlink_t, nlink_t>> files;
  for (fs::recursive_directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    HUB_FUZZ_CHECK(inside(fs::absolute(p), target));
    if (it->is_symlink(ec)) {
      HUB_FUZZ_CHECK(link_resolves_inside(p, root));
      continue;
    }
    struct stat st {};
    HUB_FUZZ_CHECK(::lstat(p.c_str(), &st) == 0);
    if (S_ISREG(st.st_mode)) {
      auto& [names, links] = files[{st.st_dev, st.st_ino}];
      ++names;
      links = st.st_nlink;
    }
  }
  HUB_FUZZ_CHECK(!ec);
  for (const auto& [inode, count] : files) HUB_FUZZ_CHECK(count.first == count.second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > MAX_ARCHIVE) return 0;
  static const fs::path base = [] {
    const fs::path b = fs::temp_directory_path() / ("hub-fuzz-zip-" + std::to_string(::getpid()));
    std::error_code ec;
    open_up(b);
    fs::remove_all(b, ec);
    fs::create_directory(b);
    ::chmod(b.c_str(), 0700);
    return b;
  }();
  const fs::path archive = base / "input.zip";
  const fs::path sandbox = base / "sandbox";
  const fs::path target = sandbox / "target";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  empty_sandbox(sandbox);

  (void)hub::expand_zip(archive, target);
  check_tree(base, sandbox, target);

  empty_sandbox(sandbox);
  return 0;
}
