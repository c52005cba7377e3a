// Every file of the build sees one asio thread type whatever came before asio's headers. An io_context
// starts its timer thread in one file and joins it in another: when the two disagreed (win_thread made,
// posix_thread joined), the join did not wait, and the thread went on writing into the freed io_context.
//
// asio comes first here, before any standard header (which would bring <pthread.h> along).
#include <asio/detail/thread.hpp>

#include <gtest/gtest.h>

#include <typeinfo>

#include "asio_threads.h"

namespace hub::test {
namespace {

TEST(AsioThreads, IncludeOrderDoesNotChangeTheirType) {
  EXPECT_EQ(typeid(asio::detail::thread).name(), asio_thread_type_after_pthread());
}

}  // namespace
}  // namespace hub::test
