// Watching a socket on Windows: an event object tied to the socket with WSAEventSelect and waited for
// on the io_context. The socket is never handed to the io_context's completion port, which would keep
// it for good: libcurl hands the same socket over again when it reuses a connection.
//
// The event tells only of what happens after WSAEventSelect (a socket that is writable already never
// signals FD_WRITE), so every round first ties the event, then asks select() without waiting what is
// ready now, and waits for the event only for what is not. Every wake-up is checked the same way.

#include "platform/socket_wait.h"

#include <winsock2.h>
#include <windows.h>

#include <asio/bind_executor.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/windows/object_handle.hpp>

#include <optional>
#include <utility>

namespace hub::platform {

struct SocketWait::Impl : std::enable_shared_from_this<SocketWait::Impl> {
  Impl(asio::any_io_executor io, asio::any_io_executor handler)
      : event(std::move(io)), handler_ex(std::move(handler)) {}

  asio::windows::object_handle event;  // owns the event object
  asio::any_io_executor handler_ex;
  SOCKET socket = INVALID_SOCKET;
  std::optional<Handler> readable;
  std::optional<Handler> writable;
  bool waiting = false;  // an event wait is under way

  void deliver(std::optional<Handler>& slot, const std::error_code& ec) {
    if (!slot) return;
    asio::post(handler_ex, [h = std::move(*slot), ec] { h(ec); });
    slot.reset();
  }

  void fail(const std::error_code& ec) {
    deliver(readable, ec);
    deliver(writable, ec);
  }

  // Runs the handlers of what select() finds ready now. A failed connection counts as both.
  void deliver_ready() {
    fd_set can_read;
    fd_set can_write;
    fd_set failed;
    FD_ZERO(&can_read);
    FD_ZERO(&can_write);
    FD_ZERO(&failed);
    if (readable) FD_SET(socket, &can_read);
    if (writable) FD_SET(socket, &can_write);
    FD_SET(socket, &failed);
    timeval now{0, 0};
    if (::select(0, &can_read, &can_write, &failed, &now) == SOCKET_ERROR) {
      fail(std::error_code(::WSAGetLastError(), asio::error::get_system_category()));
      return;
    }
    const bool broken = FD_ISSET(socket, &failed) != 0;
    if (broken || FD_ISSET(socket, &can_read)) deliver(readable, {});
    if (broken || FD_ISSET(socket, &can_write)) deliver(writable, {});
  }

  // Ties the event to what is wanted now (a wait under way goes on with the new choice), runs what is
  // ready, and waits for the rest.
  void start() {
    if (socket == INVALID_SOCKET) return;
    long events = 0;
    if (readable) events |= FD_READ | FD_ACCEPT | FD_CLOSE;
    if (writable) events |= FD_WRITE | FD_CONNECT | FD_CLOSE;
    if (events == 0) return;
    if (::WSAEventSelect(socket, event.native_handle(), events) == SOCKET_ERROR) {
      fail(std::error_code(::WSAGetLastError(), asio::error::get_system_category()));
      return;
    }
    deliver_ready();
    if ((!readable && !writable) || waiting) return;
    waiting = true;
    event.async_wait(asio::bind_executor(handler_ex, [self = shared_from_this()](const std::error_code& ec) {
      self->waiting = false;
      if (self->socket == INVALID_SOCKET) return;  // released: the handlers have had their answer
      if (ec) {
        self->fail(ec);
        return;
      }
      WSANETWORKEVENTS happened{};
      (void)::WSAEnumNetworkEvents(self->socket, self->event.native_handle(), &happened);  // resets it
      self->start();
    }));
  }
};

SocketWait::SocketWait(asio::any_io_executor io, asio::any_io_executor handler_ex)
    : impl_(std::make_shared<Impl>(std::move(io), std::move(handler_ex))) {}

SocketWait::~SocketWait() {
  release();
}

void SocketWait::prepare(asio::io_context& ctx) {
  asio::windows::object_handle probe(ctx);  // registers the object-handle service
}

std::error_code SocketWait::assign(std::intptr_t socket) {
  const WSAEVENT created = ::WSACreateEvent();
  if (created == WSA_INVALID_EVENT) return {::WSAGetLastError(), asio::error::get_system_category()};
  std::error_code ec;
  impl_->event.assign(created, ec);
  if (ec) {
    ::WSACloseEvent(created);
    return ec;
  }
  impl_->socket = static_cast<SOCKET>(socket);
  return {};
}

void SocketWait::async_wait_readable(Handler handler) {
  impl_->readable = std::move(handler);
  impl_->start();
}

void SocketWait::async_wait_writable(Handler handler) {
  impl_->writable = std::move(handler);
  impl_->start();
}

void SocketWait::release() noexcept {
  Impl& impl = *impl_;
  if (impl.socket == INVALID_SOCKET) return;
  // Unties the event (the socket stays non-blocking, as libcurl keeps it anyway).
  (void)::WSAEventSelect(impl.socket, nullptr, 0);
  impl.socket = INVALID_SOCKET;
  std::error_code ignored;
  impl.event.close(ignored);  // an event wait under way ends with operation_aborted
  try {
    impl.fail(asio::error::operation_aborted);
  } catch (...) {
    // posting failed (out of memory): the handlers are dropped unrun
  }
}

}  // namespace hub::platform
