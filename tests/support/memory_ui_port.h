#pragma once
// In-memory stand-ins for the UI side of the UiPort seam, for tests of the logic.
//
// MemoryUiPort keeps UiBridge's state in plain members and records what a real list model would
// signal: every whole new apps model and every replaced row. ManualPostTarget queues posted closures
// until the test runs them with run_pending() on the thread it treats as the UI thread.
//
//   auto port = std::make_shared<hub::test::MemoryUiPort>();
//   hub::test::ManualPostTarget posts;              // opens the posting gate while it lives
//   hub::WeakWindow window = posts.window(port);    // UI thread = the constructing thread
//   ... code under test posts through window ...
//   posts.run_pending();

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui_port/ui_port.h"

namespace hub::test {

class MemoryUiPort : public UiPort {
 public:
  void set_apps(std::vector<AppTile> rows) override;
  bool has_apps_model() const override { return has_model_; }
  std::size_t app_count() const override { return rows_.size(); }
  AppTile app_row(std::size_t index) const override { return rows_.at(index); }
  void set_app_row(std::size_t index, AppTile row) override;

  void set(UiText p, std::string v) override { texts_.at(static_cast<std::size_t>(p)) = std::move(v); }
  std::string get(UiText p) const override { return texts_.at(static_cast<std::size_t>(p)); }
  void set(UiFlag p, bool v) override { flags_.at(static_cast<std::size_t>(p)) = v; }
  bool get(UiFlag p) const override { return flags_.at(static_cast<std::size_t>(p)); }
  void set_release_notes(std::vector<NotesBlock> blocks) override;
  std::vector<NotesBlock> release_notes() const override { return release_notes_; }

  void set_handler(Callback cb, CallbackHandler handler) override;
  std::string show_window() override;
  void request_redraw() override { ++redraws_; }

  // Test side.
  const std::vector<AppTile>& rows() const { return rows_; }
  std::size_t apps_models_set() const { return apps_models_set_; }              // set_apps calls
  const std::vector<std::size_t>& row_changes() const { return row_changes_; }  // rows that changed
  std::size_t release_notes_models_set() const { return release_notes_models_set_; }
  // Runs the installed handler with arg; false when none is installed.
  bool invoke(Callback cb, std::string_view arg = {}) const;
  bool has_handler(Callback cb) const;
  void set_show_result(std::string error) { show_result_ = std::move(error); }
  std::size_t shows() const { return shows_; }
  std::size_t redraws() const { return redraws_; }

 private:
  bool has_model_ = false;
  std::vector<AppTile> rows_;
  std::size_t apps_models_set_ = 0;
  std::vector<std::size_t> row_changes_;
  std::vector<NotesBlock> release_notes_;
  std::size_t release_notes_models_set_ = 0;
  std::array<std::string, UI_TEXT_COUNT> texts_;
  std::array<bool, UI_FLAG_COUNT> flags_{};
  std::array<CallbackHandler, CALLBACK_COUNT> handlers_;
  std::string show_result_;
  std::size_t shows_ = 0;
  std::size_t redraws_ = 0;
};

// A PostTarget that queues closures until run_pending(). Opens the process-wide posting gate on
// construction and closes it on destruction (only one may live at a time).
class ManualPostTarget : public PostTarget {
 public:
  ManualPostTarget();
  ~ManualPostTarget() override;
  ManualPostTarget(const ManualPostTarget&) = delete;
  ManualPostTarget& operator=(const ManualPostTarget&) = delete;

  bool enqueue(std::function<void()> fn) override;

  // Runs queued closures in posting order on the calling thread, also those posted meanwhile;
  // returns how many ran.
  std::size_t run_pending();
  std::size_t pending() const;
  // Drops the queued closures unrun.
  void drop_pending();
  // Refuse (false) or accept (true) further posts; accepting is the default.
  void set_accepting(bool accept);

  // A handle whose UI thread is ui_thread (by default the calling thread).
  static WeakWindow window(const std::shared_ptr<UiPort>& port,
                           std::thread::id ui_thread = std::this_thread::get_id()) {
    return WeakWindow(ui_thread, port);
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool accepting_ = true;
};

}  // namespace hub::test
