#pragma once
// The thread type of asio (its io_context's own threads, such as the timer thread) as one source file
// sees it, for comparing files built with different include orders.
#include <string>

namespace hub::test {

// As seen by a file that includes <pthread.h> before asio.
std::string asio_thread_type_after_pthread();

}  // namespace hub::test
