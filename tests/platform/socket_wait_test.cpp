// Watching a socket that stays someone else's: loopback connections made with Asio, watched through
// their native handles as libcurl's sockets are.

#include "platform/socket_wait.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace hub::platform {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// A connected pair over loopback, and a watch on the client end. The pair belongs to an io_context of
// its own (only blocking calls run on it), as libcurl's sockets belong to none of the watch's.
class Watched : public ::testing::Test {
 protected:
  void SetUp() override {
    SocketWait::prepare(ctx_);
    tcp::acceptor acceptor(sockets_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    client_.connect(acceptor.local_endpoint());
    acceptor.accept(server_);
    client_.non_blocking(true);
  }

  std::intptr_t client_handle() { return static_cast<std::intptr_t>(client_.native_handle()); }

  // Runs the io_context until the flag is set or the time is up; whether it was set.
  bool run_until(const std::optional<std::error_code>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < end) {
      ctx_.restart();
      ctx_.run_for(10ms);
    }
    return done.has_value();
  }

  asio::io_context ctx_;
  asio::strand<asio::io_context::executor_type> strand_ = asio::make_strand(ctx_);
  asio::io_context sockets_;
  tcp::socket client_{sockets_};
  tcp::socket server_{sockets_};
};

TEST_F(Watched, ReadableOnlyOnceThePeerSendsOrEnds) {
  SocketWait wait(ctx_.get_executor(), strand_);
  ASSERT_FALSE(wait.assign(client_handle()));

  std::optional<std::error_code> writable;
  wait.async_wait_writable([&](const std::error_code& ec) { writable = ec; });
  ASSERT_TRUE(run_until(writable));  // a fresh connection can be written at once
  EXPECT_FALSE(*writable);

  std::optional<std::error_code> readable;
  wait.async_wait_readable([&](const std::error_code& ec) { readable = ec; });
  EXPECT_FALSE(run_until(readable, 200ms));  // nothing to read yet
  asio::write(server_, asio::buffer(std::string("x")));
  ASSERT_TRUE(run_until(readable));
  EXPECT_FALSE(*readable);
  char byte = 0;
  EXPECT_EQ(client_.read_some(asio::buffer(&byte, 1)), 1u);

  // Once read, it waits again; the peer's end wakes it.
  readable.reset();
  wait.async_wait_readable([&](const std::error_code& ec) { readable = ec; });
  EXPECT_FALSE(run_until(readable, 200ms));
  server_.close();
  ASSERT_TRUE(run_until(readable));
  EXPECT_FALSE(*readable);
}

TEST_F(Watched, AReleasedWatchAbortsItsWaitAndLeavesTheSocketOpenToBeWatchedAgain) {
  std::optional<std::error_code> first;
  {
    SocketWait wait(ctx_.get_executor(), strand_);
    ASSERT_FALSE(wait.assign(client_handle()));
    wait.async_wait_readable([&](const std::error_code& ec) { first = ec; });
    EXPECT_FALSE(run_until(first, 100ms));
    wait.release();
    ASSERT_TRUE(run_until(first));
    EXPECT_EQ(*first, asio::error::operation_aborted);
  }

  // The socket still works, and a new watch on it (a connection taken up again) sees what comes.
  asio::write(client_, asio::buffer(std::string("ping")));
  std::string got(4, '\0');
  asio::read(server_, asio::buffer(got));
  EXPECT_EQ(got, "ping");

  SocketWait again(ctx_.get_executor(), strand_);
  ASSERT_FALSE(again.assign(client_handle()));
  std::optional<std::error_code> second;
  again.async_wait_readable([&](const std::error_code& ec) { second = ec; });
  asio::write(server_, asio::buffer(std::string("y")));
  ASSERT_TRUE(run_until(second));
  EXPECT_FALSE(*second);
}

TEST_F(Watched, AReadWaitAddedWhileAWriteWaitIsUnderWayIsSeen) {
  // Fill the send buffer, so that the write wait stays open, then ask for reading as well.
  SocketWait wait(ctx_.get_executor(), strand_);
  ASSERT_FALSE(wait.assign(client_handle()));
  const std::string block(64 * 1024, 'z');
  std::error_code ec;
  while (client_.write_some(asio::buffer(block), ec) > 0 && !ec) {
  }
  ASSERT_EQ(ec, asio::error::would_block);
  std::optional<std::error_code> writable;
  std::optional<std::error_code> readable;
  wait.async_wait_writable([&](const std::error_code& e) { writable = e; });
  EXPECT_FALSE(run_until(writable, 100ms));
  wait.async_wait_readable([&](const std::error_code& e) { readable = e; });
  asio::write(server_, asio::buffer(std::string("r")));
  ASSERT_TRUE(run_until(readable));
  EXPECT_FALSE(*readable);
  EXPECT_FALSE(writable);  // the send buffer is still full

  // The peer drains it: writable again.
  std::string sink(1 << 20, '\0');
  server_.non_blocking(true);
  for (int i = 0; i < 500 && !writable; ++i) {
    std::error_code read_ec;
    (void)server_.read_some(asio::buffer(sink), read_ec);
    ctx_.restart();
    ctx_.run_for(5ms);
  }
  ASSERT_TRUE(writable);
  EXPECT_FALSE(*writable);
  wait.release();
}

}  // namespace
}  // namespace hub::platform
