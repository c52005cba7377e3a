// The machine description on Linux: /etc/os-release (else /usr/lib/os-release), uname, the host name
// and the C library's local time.

#include "platform/system_info.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include <sys/utsname.h>
#include <unistd.h>

namespace hub::platform {

namespace {

std::optional<std::string> read_small_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string os_description() {
  std::optional<std::string> pretty;
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto text = read_small_file(path)) {
      pretty = os_release_pretty_name(*text);
      break;
    }
  }
  std::optional<std::string> kernel;
  struct utsname u {};
  if (::uname(&u) == 0) kernel = std::string(u.release);
  return os_description_from(pretty, kernel);
}

std::optional<std::string> machine_name() {
  if (const char* v = std::getenv("COMPUTERNAME")) return std::string(v);
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return std::nullopt;
  return std::string(host);
}

std::string local_time_text(std::chrono::system_clock::time_point when, const char* pattern) {
  const std::optional<std::tm> local = local_time(std::chrono::system_clock::to_time_t(when));
  if (!local) return {};
  char buf[128];
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &*local);
  return std::string(buf, n);
}

std::optional<std::tm> local_time(std::time_t instant) {
  // tzset first: localtime_r alone keeps the zone it read on the first call.
  ::tzset();
  std::tm local{};
  if (::localtime_r(&instant, &local) == nullptr) return std::nullopt;
  return local;
}

}  // namespace hub::platform
