// Watching a socket on Linux: the descriptor in the io_context's reactor (epoll), released, never
// closed, when the watch ends.

#include "platform/socket_wait.h"

#include <asio/bind_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <utility>

namespace hub::platform {

struct SocketWait::Impl {
  Impl(asio::any_io_executor io, asio::any_io_executor handler)
      : sd(std::move(io)), handler_ex(std::move(handler)) {}
  asio::posix::stream_descriptor sd;
  asio::any_io_executor handler_ex;
};

SocketWait::SocketWait(asio::any_io_executor io, asio::any_io_executor handler_ex)
    : impl_(std::make_shared<Impl>(std::move(io), std::move(handler_ex))) {}

SocketWait::~SocketWait() {
  release();
}

void SocketWait::prepare(asio::io_context& ctx) {
  asio::posix::stream_descriptor probe(ctx);  // registers the descriptor service
}

std::error_code SocketWait::assign(std::intptr_t socket) {
  std::error_code ec;
  impl_->sd.assign(static_cast<int>(socket), ec);
  return ec;
}

void SocketWait::async_wait_readable(Handler handler) {
  impl_->sd.async_wait(asio::posix::stream_descriptor::wait_read,
                       asio::bind_executor(impl_->handler_ex, std::move(handler)));
}

void SocketWait::async_wait_writable(Handler handler) {
  impl_->sd.async_wait(asio::posix::stream_descriptor::wait_write,
                       asio::bind_executor(impl_->handler_ex, std::move(handler)));
}

void SocketWait::release() noexcept {
  // Cancels the waits (operation_aborted) and gives the descriptor back without closing it.
  if (impl_->sd.is_open()) (void)impl_->sd.release();
}

}  // namespace hub::platform
