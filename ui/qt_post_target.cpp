/*
 * Implements the posting queue. enqueue appends under the mutex and asks for at most one pending
 * run, and run_queue drains a snapshot within a time budget and reschedules itself while work
 * remains. close() empties the queue and cancels the pending run.
 */
#include "qt_post_target.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <chrono>
#include <utility>

namespace hub::ui {

QtPostTarget::QtPostTarget() : poster_(std::make_unique<QObject>()) {}

QtPostTarget::~QtPostTarget() {
  close();
}

bool QtPostTarget::enqueue(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(fn));
  if (run_scheduled_) return true;
  if (schedule_run()) return true;
  // When no run could be scheduled the closure is taken back, so a false return leaves nothing
  // queued.
  queue_.pop_back();
  return false;
}

bool QtPostTarget::schedule_run() {
  run_scheduled_ = QMetaObject::invokeMethod(
      poster_.get(), [this] { run_queue(); }, Qt::QueuedConnection);
  return run_scheduled_;
}

void QtPostTarget::run_queue() {
  const auto until = std::chrono::steady_clock::now() + POSTED_WORK_PER_TURN;
  std::size_t due;
  {
    std::lock_guard lock(mu_);
    // The count taken here keeps closures posted during this run for a later turn.
    due = queue_.size();
  }
  for (; due > 0; --due) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) break;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    if (std::chrono::steady_clock::now() >= until) break;
  }
  std::lock_guard lock(mu_);
  run_scheduled_ = false;
  if (!queue_.empty()) schedule_run();
}

void QtPostTarget::open() {
  set_post_target(this);
  open_ = true;
}

void QtPostTarget::close() {
  if (!open_) return;
  open_ = false;
  set_post_target(nullptr);
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    dropped.swap(queue_);
    run_scheduled_ = false;
  }
  QCoreApplication::removePostedEvents(nullptr, QEvent::MetaCall);
  // The dropped closures are destroyed after the lock is released, so a destructor that calls
  // enqueue does not block on mu_.
  dropped.clear();
}

}  // namespace hub::ui
