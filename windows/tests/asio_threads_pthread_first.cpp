// <pthread.h> before anything of asio, as in any file that starts with a standard C++ header (mingw-w64's
// POSIX thread model includes it there).
#include <pthread.h>

#include <asio/detail/thread.hpp>

#include <typeinfo>

#include "asio_threads.h"

namespace hub::test {

std::string asio_thread_type_after_pthread() {
  return typeid(asio::detail::thread).name();
}

}  // namespace hub::test
