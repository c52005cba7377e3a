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

  void set(UiText prop, std::string v) override;
  std::string get(UiText prop) const override;
  void set(UiFlag prop, bool v) override;
  bool get(UiFlag prop) const override;
  void set_release_notes(std::vector<NotesBlock> blocks) override;
  std::vector<NotesBlock> release_notes() const override;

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
