// The single-instance guard's request read, bytes in and verdict out: the input is sent over a real
// loopback connection to the guard's listener, which serves it. The guard answers "ok" exactly when the
// first line (up to its LF, or the whole input) is "show", trimmed; anything else gets no reply.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/posix_socket.h"
#include "single_instance/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hub::single_instance;
  if (size > MAX_LINE_BYTES) return 0;  // longer lines are cut by the limit, not by the word
  static auto channel = make_show_channel();
  static auto listener = InstanceListener::bind(0);
  HUB_FUZZ_CHECK(listener.ok());

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  hub::platform::UniqueFd client = hub::platform::tcp_socket();
  // Hundreds of thousands of connections a run can use up the loopback ports for a while: such an
  // input is skipped, not counted as a finding.
  if (!client.valid() || !hub::platform::connect_loopback(client.get(), listener.value().port())) return 0;
  const int fd = client.get();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  HUB_FUZZ_CHECK(listener.value().serve_one(channel.sender));

  std::string reply;
  char buf[64];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  const auto lf = bytes.find('\n');
  const std::string_view line = lf == std::string_view::npos ? bytes : bytes.substr(0, lf + 1);
  const bool show = line_is(line, "show");
  HUB_FUZZ_CHECK(show == line_is(reply, "ok"));
  HUB_FUZZ_CHECK(show || reply.empty());
  channel.receiver->try_receive_all();
  return 0;
}
