#pragma once
// The Qt side of posting to the UI thread: closures wait in a queue of their own and run one at a
// time, in posting order, on the UI thread, from a queued call on a long-lived QObject there.
//
// A turn of the event loop runs the closures that were queued when it began, for at most
// POSTED_WORK_PER_TURN; the rest run on the following turns. So a burst of posts (a refresh of a
// long catalogue delivers one per row) leaves the window drawing frames and taking input between
// them, and a closure posted by a closure runs on a later turn, never in the same one.
//
// open() opens the process-wide posting gate (after QGuiApplication exists). close() shuts it (waiting
// for posts being handed over right now) and then drops every queued closure, so the payloads of
// closures that never ran are released at once instead of with QGuiApplication; a payload that
// completes something in its destructor completes then.

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "ui_port/ui_port.h"

namespace hub::ui {

inline constexpr std::chrono::milliseconds POSTED_WORK_PER_TURN{10};

class QtPostTarget final : public PostTarget {
 public:
  QtPostTarget();  // on the UI thread
  ~QtPostTarget() override;
  QtPostTarget(const QtPostTarget&) = delete;
  QtPostTarget& operator=(const QtPostTarget&) = delete;

  bool enqueue(std::function<void()> fn) override;

  void open();
  void close();

 private:
  // Asks for a run of the queue on a later turn; the lock is held.
  bool schedule_run();
  // One turn's share of the queue (UI thread).
  void run_queue();

  std::unique_ptr<QObject> poster_;
  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  bool run_scheduled_ = false;
  bool open_ = false;
};

}  // namespace hub::ui
