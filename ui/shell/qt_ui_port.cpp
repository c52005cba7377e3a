/*
 * Adapts the logic's UiPort calls onto UiBridge and the QQuickWindow, converting between
 * std::string and QString at the boundary. Both targets are held through QPointer, so once either
 * object is destroyed a read returns an empty string, false, zero or an empty list, and a write is
 * dropped. Row access is bounded by app_count(), which folds the missing-bridge and missing-model
 * cases into zero.
 */
#include "qt_ui_port.h"

namespace hub::ui {

namespace {
// Takes the length from the string instead of scanning for a terminator, so bytes after an
// embedded NUL are kept; s() below converts back to UTF-8.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string s(const QString& v) { return v.toStdString(); }
}  // namespace

void QtUiPort::set_apps(std::vector<AppTile> rows) {
  if (bridge_) bridge_->set_apps(std::move(rows));
}
bool QtUiPort::has_apps_model() const { return bridge_ && bridge_->has_apps_model(); }
std::size_t QtUiPort::app_count() const {
  return bridge_ && bridge_->apps() ? bridge_->apps()->size() : 0;
}
AppTile QtUiPort::app_row(std::size_t index) const {
  // app_count() is zero without a bridge or a model, so passing this check also means
  // bridge_->apps() is non-null below; an index out of range gives a default AppTile.
  if (index >= app_count()) return {};
  return bridge_->apps()->row(index);
}
void QtUiPort::set_app_row(std::size_t index, AppTile row) {
  // Same bound as app_row: an index at or past the end is ignored, never appended.
  if (index >= app_count()) return;
  bridge_->apps()->setRow(index, std::move(row));
}

void QtUiPort::set_hub_version(std::string v) {
  if (bridge_) bridge_->set_hub_version(q(v));
}
std::string QtUiPort::hub_version() const { return bridge_ ? s(bridge_->hub_version()) : std::string(); }
void QtUiPort::set_collecting_logs(bool v) {
  if (bridge_) bridge_->set_collecting_logs(v);
}
bool QtUiPort::collecting_logs() const { return bridge_ && bridge_->collecting_logs(); }
void QtUiPort::set_status_text(std::string v) {
  if (bridge_) bridge_->set_status_text(q(v));
}
std::string QtUiPort::status_text() const { return bridge_ ? s(bridge_->status_text()) : std::string(); }
void QtUiPort::set_release_notes(std::vector<NotesBlock> blocks) {
  if (bridge_) bridge_->set_release_notes(std::move(blocks));
}
std::vector<NotesBlock> QtUiPort::release_notes() const {
  if (!bridge_ || !bridge_->release_notes()) return {};
  return bridge_->release_notes()->blocks();
}
void QtUiPort::set_release_notes_loading(bool v) {
  if (bridge_) bridge_->set_release_notes_loading(v);
}
bool QtUiPort::release_notes_loading() const { return bridge_ && bridge_->release_notes_loading(); }
void QtUiPort::set_release_notes_title(std::string v) {
  if (bridge_) bridge_->set_release_notes_title(q(v));
}
std::string QtUiPort::release_notes_title() const {
  return bridge_ ? s(bridge_->release_notes_title()) : std::string();
}
void QtUiPort::set_release_notes_open(bool v) {
  if (bridge_) bridge_->set_release_notes_open(v);
}
bool QtUiPort::release_notes_open() const { return bridge_ && bridge_->release_notes_open(); }
void QtUiPort::set_refreshing(bool v) {
  if (bridge_) bridge_->set_refreshing(v);
}
bool QtUiPort::refreshing() const { return bridge_ && bridge_->refreshing(); }
std::string QtUiPort::tooltip_text() const { return bridge_ ? s(bridge_->tooltip_text()) : std::string(); }

void QtUiPort::set_handler(Callback cb, CallbackHandler handler) {
  if (bridge_) bridge_->set_handler(cb, std::move(handler));
}

// An empty string means the window was shown; otherwise the text says why nothing was shown.
std::string QtUiPort::show_window() {
  if (!window_) return "the main window no longer exists";
  window_->show();
  return {};
}

void QtUiPort::request_redraw() {
  if (window_) window_->requestUpdate();
}

}  // namespace hub::ui
