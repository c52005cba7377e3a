#pragma once
// Waiting on the io_context until a socket that someone else owns (libcurl's) can be read or written.
// The socket is only watched: it is never read, written or closed here.
//
// Linux: the descriptor in the io_context's reactor. Windows: an event object tied to the socket with
// WSAEventSelect, waited for on the io_context, and a select() without waiting that tells what is ready
// (the event tells only of what happens from then on). Neither takes the socket over for good, so the
// same socket can be watched again later by a new SocketWait (a connection kept open for reuse).

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

namespace asio {
class io_context;
}

namespace hub::platform {

class SocketWait {
 public:
  using Handler = std::function<void(const std::error_code&)>;

  // Waits on io's io_context; every handler runs through handler_ex (a strand). The object is used from
  // handler_ex alone.
  SocketWait(asio::any_io_executor io, asio::any_io_executor handler_ex);
  ~SocketWait();  // as release()
  SocketWait(const SocketWait&) = delete;
  SocketWait& operator=(const SocketWait&) = delete;

  // Makes the io_context set up what the waits use now, before any SocketWait exists.
  static void prepare(asio::io_context& ctx);

  // Watches the socket (a descriptor here, a SOCKET on Windows). The error is the system's.
  std::error_code assign(std::intptr_t socket);

  // The handler runs once the socket can be read without waiting (data, the peer's end or an error) or
  // written without waiting (or has failed), with no error; or with operation_aborted once release()
  // has been called. One wait of each kind at a time.
  void async_wait_readable(Handler handler);
  void async_wait_writable(Handler handler);

  // Stops watching: waiting handlers get operation_aborted. The socket stays open and unchanged.
  void release() noexcept;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace hub::platform
