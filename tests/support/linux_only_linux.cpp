// The Linux part of linux_only.h.
#include "support/linux_only.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hub::test {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  rlimit now{};
  ::getrlimit(RLIMIT_FSIZE, &now);
  previous_soft_ = now.rlim_cur;
  now.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &now);
}

FileSizeLimit::~FileSizeLimit() {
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
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
}

std::vector<int> run_forked(int n, const std::function<int(int)>& body) {
  std::vector<pid_t> kids;
  for (int i = 0; i < n; ++i) {
    const pid_t kid = ::fork();
    if (kid == 0) ::_exit(body(i));
    kids.push_back(kid);
  }
  std::vector<int> codes;
  for (const pid_t kid : kids) {
    int status = 0;
    const bool exited = kid > 0 && ::waitpid(kid, &status, 0) == kid && WIFEXITED(status);
    codes.push_back(exited ? WEXITSTATUS(status) : -1);
  }
  return codes;
}

}  // namespace hub::test
