// The Linux part of linux_only.h.
#include "support/linux_only.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// The process's environment, handed as it is to the child that posix_spawnp starts.
extern char** environ;

namespace hub::test {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  // SIGXFSZ is ignored before the limit is lowered, so a write past it fails with EFBIG instead of
  // ending the process; the old handler is kept for the destructor.
  previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  rlimit now{};
  ::getrlimit(RLIMIT_FSIZE, &now);
  previous_soft_ = now.rlim_cur;
  // Only the soft limit changes; the hard limit read above is written back unchanged.
  now.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &now);
}

FileSizeLimit::~FileSizeLimit() {
  // The limits are read again so that the hard limit stays as it is now and only the soft one
  // returns.
  rlimit now{};
  ::getrlimit(RLIMIT_FSIZE, &now);
  now.rlim_cur = previous_soft_;
  ::setrlimit(RLIMIT_FSIZE, &now);
  ::signal(SIGXFSZ, previous_handler_);
}

bool make_fifo(const std::filesystem::path& path) {
  return ::mkfifo(path.c_str(), 0644) == 0;
}

void release_fifo_reader(const std::filesystem::path& path) {
  // With O_NONBLOCK the write end opens only when a reader is already waiting (otherwise it fails
  // with ENXIO and nothing happens); opening lets that reader's open return, and closing gives it
  // end of file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
}

void release_fifo_writer(const std::filesystem::path& path) {
  // A non-blocking open for reading returns at once even with no writer, and while it is open a
  // writer blocked in open can complete.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
}

std::vector<int> run_forked(int n, const std::function<int(int)>& body) {
  std::vector<pid_t> kids;
  for (int i = 0; i < n; ++i) {
    const pid_t kid = ::fork();
    // _exit keeps the child from running exit handlers or flushing stdio buffers copied from the
    // parent; only the low eight bits of body's result reach the parent.
    if (kid == 0) ::_exit(body(i));
    kids.push_back(kid);
  }
  std::vector<int> codes;
  for (const pid_t kid : kids) {
    int status = 0;
    // A failed fork leaves -1 in kids, which gives -1 without waiting; children are waited for in
    // the order they were forked, so codes[i] belongs to body(i).
    const bool exited = kid > 0 && ::waitpid(kid, &status, 0) == kid && WIFEXITED(status);
    codes.push_back(exited ? WEXITSTATUS(status) : -1);
  }
  return codes;
}

std::set<std::string> sockets_connected_to(std::uint16_t port) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(e.path().filename().c_str());
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // getpeername fails on anything that is not a connected socket, including the iterator's own
    // descriptor, so those entries are skipped.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != port)
      continue;
    out.insert(std::filesystem::read_symlink(e.path(), ec).string());
  }
  return out;
}

std::string descriptors_of_a_spawned_child() {
  char dir[] = "/tmp/hub-fds-XXXXXX";
  // An empty string both when the folder cannot be made and when the spawn fails.
  if (::mkdtemp(dir) == nullptr) return "";
  const std::filesystem::path listing = std::filesystem::path(dir) / "fds";
  const std::string script = "ls -l /proc/$$/fd > '" + listing.string() + "'";
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  pid_t pid = -1;
  std::string seen;
  // No file actions and no attributes: the child keeps every descriptor not marked close-on-exec,
  // which is what the listing is for.
  if (::posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(listing);
    std::ostringstream text;
    text << in.rdbuf();
    seen = text.str();
  }
  std::error_code ec;
  // The folder goes whether or not the spawn worked; errors are ignored.
  std::filesystem::remove_all(dir, ec);
  return seen;
}

}  // namespace hub::test
