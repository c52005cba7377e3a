#include "qt_post_target.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

namespace hub::ui {

QtPostTarget::QtPostTarget() : poster_(std::make_unique<QObject>()) {}

QtPostTarget::~QtPostTarget() {
  close();
}

bool QtPostTarget::enqueue(std::function<void()> fn) {
  return QMetaObject::invokeMethod(poster_.get(), std::move(fn), Qt::QueuedConnection);
}

void QtPostTarget::open() {
  set_post_target(this);
  open_ = true;
}

void QtPostTarget::close() {
  if (!open_) return;
  open_ = false;
  set_post_target(nullptr);
  QCoreApplication::removePostedEvents(nullptr, QEvent::MetaCall);
}

}  // namespace hub::ui
