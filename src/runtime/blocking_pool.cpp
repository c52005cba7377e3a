#include "runtime/blocking_pool.h"

#include <algorithm>
#include <system_error>

#include "platform/platform.h"

namespace hub {

BlockingPool::BlockingPool(unsigned max_threads, std::string thread_name,
                           std::chrono::milliseconds idle_limit)
    : max_threads_(std::max(1u, max_threads)),
      thread_name_(std::move(thread_name)),
      idle_limit_(idle_limit) {}

BlockingPool::~BlockingPool() {
  stop();
  join();
}

void BlockingPool::reap_locked(std::vector<std::thread>& out) {
  for (auto& t : retired_) out.push_back(std::move(t));
  retired_.clear();
}

void BlockingPool::post_job(std::function<void()> job) {
  std::vector<std::thread> finished;
  {
    std::unique_lock lock(mu_);
    if (stopping_) {
      lock.unlock();
      return;  // the job is dropped here, on the caller's thread
    }
    reap_locked(finished);
    queue_.push_back(std::move(job));
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) {
          job = std::move(queue_.back());
          queue_.pop_back();
          lock.unlock();
          for (auto& t : finished) t.join();
          throw;
        }
        // The threads that run will take it.
      }
    } else {
      work_.notify_one();
    }
  }
  for (auto& t : finished) t.join();
}

void BlockingPool::run() {
  platform::set_current_thread_name(thread_name_);
  std::unique_lock lock(mu_);
  for (;;) {
    if (!queue_.empty()) {
      std::function<void()> job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what the job owns goes before the next one is taken
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = work_.wait_for(lock, idle_limit_, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woken) break;  // idle for the whole limit
  }
  // Hand this thread's own std::thread over for joining by someone else.
  const auto self = std::this_thread::get_id();
  auto it = std::find_if(threads_.begin(), threads_.end(),
                         [&](const std::thread& t) { return t.get_id() == self; });
  if (it != threads_.end()) {
    retired_.push_back(std::move(*it));
    threads_.erase(it);
  }
  ended_.notify_all();
}

void BlockingPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  work_.notify_all();
  dropped.clear();  // on this thread, outside the lock
}

void BlockingPool::join() {
  std::vector<std::thread> finished;
  {
    std::unique_lock lock(mu_);
    ended_.wait(lock, [this] { return threads_.empty(); });
    reap_locked(finished);
  }
  for (auto& t : finished) t.join();
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

}  // namespace hub
