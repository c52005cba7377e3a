/*
 * MemoryUiPort stores whatever the code under test sets and counts models, changed rows, shows and
 * redraws. ManualPostTarget is the post target for as long as it lives, holding posted closures in
 * a mutex-guarded queue until the test runs them.
 */
#include "support/memory_ui_port.h"

#include <utility>

namespace hub::test {

void MemoryUiPort::set_apps(std::vector<AppTile> rows) {
  rows_ = std::move(rows);
  has_model_ = true;
  ++apps_models_set_;
}

void MemoryUiPort::set_app_row(std::size_t index, AppTile row) {
  // at() throws for an index past the rows, so no row can be added this way; an equal row records
  // no change.
  AppTile& slot = rows_.at(index);
  if (slot == row) return;
  slot = std::move(row);
  row_changes_.push_back(index);
}

void MemoryUiPort::set_release_notes(std::vector<NotesBlock> blocks) {
  release_notes_ = std::move(blocks);
  ++release_notes_models_set_;
}

void MemoryUiPort::set_handler(Callback cb, CallbackHandler handler) {
  // An enum value at or past CALLBACK_COUNT throws std::out_of_range.
  handlers_.at(static_cast<std::size_t>(cb)) = std::move(handler);
}

bool MemoryUiPort::invoke(Callback cb, std::string_view arg) const {
  const CallbackHandler& h = handlers_.at(static_cast<std::size_t>(cb));
  if (!h) return false;
  h(arg);
  return true;
}

bool MemoryUiPort::has_handler(Callback cb) const {
  return static_cast<bool>(handlers_.at(static_cast<std::size_t>(cb)));
}

std::string MemoryUiPort::show_window() {
  ++shows_;
  return show_result_;
}

ManualPostTarget::ManualPostTarget() {
  set_post_target(this);
}

ManualPostTarget::~ManualPostTarget() {
  // Unregistered first so that no new posts arrive, then the queued closures are destroyed unrun.
  set_post_target(nullptr);
  drop_pending();
}

bool ManualPostTarget::enqueue(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  // A refused post leaves the queue as it was.
  if (!accepting_) return false;
  queue_.push_back(std::move(fn));
  return true;
}

std::size_t ManualPostTarget::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // The lock is released before fn runs, so a closure can post again without deadlock, and what
    // it posts runs in this same loop.
    fn();
    ++ran;
  }
}

std::size_t ManualPostTarget::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void ManualPostTarget::drop_pending() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    // The closures are destroyed when dropped leaves scope, after the lock is released.
    dropped.swap(queue_);
  }
}

void ManualPostTarget::set_accepting(bool accept) {
  std::lock_guard lock(mutex_);
  accepting_ = accept;
}

}  // namespace hub::test
