#pragma once
// The logic's view of the main window (hub::UiPort) over UiBridge and the QQuickWindow. UI thread only;
// when the bridge or the window is gone, reads give the defaults and writes do nothing.

#include <QPointer>
#include <QQuickWindow>

#include "ui_bridge.h"
#include "ui_port/ui_port.h"

namespace hub::ui {

class QtUiPort final : public UiPort {
 public:
  QtUiPort(UiBridge* bridge, QQuickWindow* window) : bridge_(bridge), window_(window) {}

  void set_apps(std::vector<AppTile> rows) override;
  bool has_apps_model() const override;
  std::size_t app_count() const override;
  AppTile app_row(std::size_t index) const override;
  void set_app_row(std::size_t index, AppTile row) override;

  void set_hub_version(std::string v) override;
  std::string hub_version() const override;
  void set_collecting_logs(bool v) override;
  bool collecting_logs() const override;
  void set_status_text(std::string v) override;
  std::string status_text() const override;
  void set_release_notes(std::vector<NotesBlock> blocks) override;
  std::vector<NotesBlock> release_notes() const override;
  void set_release_notes_loading(bool v) override;
  bool release_notes_loading() const override;
  void set_release_notes_title(std::string v) override;
  std::string release_notes_title() const override;
  void set_release_notes_open(bool v) override;
  bool release_notes_open() const override;
  void set_refreshing(bool v) override;
  bool refreshing() const override;
  std::string tooltip_text() const override;

  void set_handler(Callback cb, CallbackHandler handler) override;

  std::string show_window() override;
  void request_redraw() override;

  UiBridge* bridge() const { return bridge_; }
  QQuickWindow* window() const { return window_; }

 private:
  QPointer<UiBridge> bridge_;
  QPointer<QQuickWindow> window_;
};

}  // namespace hub::ui
