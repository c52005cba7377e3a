#include "ui_port/ui_port.h"

#include <mutex>

namespace hub {

namespace {
std::mutex g_gate_mutex;
PostTarget* g_target = nullptr;
}  // namespace

void set_post_target(PostTarget* target) noexcept {
  std::lock_guard lock(g_gate_mutex);
  g_target = target;
}

std::shared_ptr<UiPort> WeakWindow::lock() const {
  if (std::this_thread::get_id() != ui_thread_) return nullptr;
  return window_.lock();
}

void WeakWindow::post(UiClosure closure) const {
  // The closure owns its payload and a copy of the handle; it gives up unless it runs on the UI thread
  // while the window exists.
  auto run = [handle = *this, c = std::move(closure)]() mutable {
    if (auto window = handle.lock()) c(*window);
  };
  std::lock_guard lock(g_gate_mutex);
  if (g_target == nullptr) return;
  (void)g_target->enqueue(std::move(run));
}

}  // namespace hub
