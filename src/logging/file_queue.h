#pragma once
// The file log: a bounded queue of whole lines served by one writer thread that writes them to the
// daily file in order. A full queue drops the new line and counts it; the caller never waits for the
// disk.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"
#include "logging/daily_file.h"

namespace hub::log {

inline constexpr std::size_t FILE_QUEUE_CAPACITY = 128'000;

class FileQueue {
 public:
  explicit FileQueue(DailyFileWriter writer, std::size_t capacity = FILE_QUEUE_CAPACITY);
  ~FileQueue();  // stops like shutdown() when still running
  FileQueue(const FileQueue&) = delete;
  FileQueue& operator=(const FileQueue&) = delete;

  // Starts the writer thread. Fails when the thread can't be started.
  Result<void> start();
  // Queues one line. False (and counted) when the queue is full or the writer has been asked to stop.
  bool push(std::string line) noexcept;
  // Lines dropped so far.
  std::uint64_t dropped() const noexcept;
  // Lines waiting for the writer.
  std::size_t queued() const noexcept;
  // Asks the writer to stop after writing every queued line, and then to close the file: waits at most
  // hand_off to hand it the request and at most finish for the writer to finish. True when the writer
  // finished in time.
  bool shutdown(std::chrono::milliseconds hand_off = std::chrono::milliseconds(100),
                std::chrono::milliseconds finish = std::chrono::milliseconds(1000)) noexcept;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace hub::log
