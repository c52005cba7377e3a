#pragma once
// The Qt side of posting to the UI thread: closures are queued to a long-lived QObject that lives on
// the UI thread, as queued meta-calls, so they run one at a time in posting order between other events.
//
// open() opens the process-wide posting gate (after QGuiApplication exists). close() shuts it (waiting
// for posts being handed over right now) and then drops every queued meta-call, so the payloads of
// closures that never ran are released at once instead of with QGuiApplication; a payload that
// completes something in its destructor completes then.

#include <QObject>

#include <functional>
#include <memory>

#include "ui_port/ui_port.h"

namespace hub::ui {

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
  std::unique_ptr<QObject> poster_;
  bool open_ = false;
};

}  // namespace hub::ui
