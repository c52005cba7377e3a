// The Windows part of linux_only.h: none of it exists on Windows.
#include "support/linux_only.h"

#include <stdexcept>

namespace hub::test {

// The constructor always throws, so no object exists afterwards and the destructor never runs for
// one.
FileSizeLimit::FileSizeLimit(std::uint64_t) {
  throw std::logic_error("Windows has no per-process limit on file sizes");
}

FileSizeLimit::~FileSizeLimit() = default;

// It throws instead of returning false, so a caller cannot mistake the missing feature for a
// failed mkfifo.
bool make_fifo(const std::filesystem::path&) {
  throw std::logic_error("Windows has no named pipes in the file system");
}

void release_fifo_reader(const std::filesystem::path&) {
  throw std::logic_error("Windows has no named pipes in the file system");
}

void release_fifo_writer(const std::filesystem::path&) {
  throw std::logic_error("Windows has no named pipes in the file system");
}

// It throws before body is ever called, even for n of 0.
std::vector<int> run_forked(int, const std::function<int(int)>&) {
  throw std::logic_error("Windows does not fork");
}

// It throws even where no socket is connected, instead of answering with an empty set.
std::set<std::string> sockets_connected_to(std::uint16_t) {
  throw std::logic_error("Windows has no /proc");
}

std::string descriptors_of_a_spawned_child() {
  throw std::logic_error("Windows has no /proc");
}

}  // namespace hub::test
