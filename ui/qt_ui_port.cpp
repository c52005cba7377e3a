/*
 * Forwards each UiPort call to the UiBridge or the window, converting strings between UTF-8
 * std::string and QString. Text and flag properties are reached by name through Qt's property
 * system, with the names given by ui_prop_name.
 */
#include "qt_ui_port.h"

namespace hub::ui {

namespace {
QString q(const std::string& s) {
  // The bytes are read as UTF-8 with an explicit length, so embedded zero bytes are kept.
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
std::string s(const QString& v) {
  // toStdString gives the UTF-8 encoding.
  return v.toStdString();
}
QByteArray prop_name(std::string_view n) {
  return QByteArray(n.data(), static_cast<qsizetype>(n.size()));
}
}  // namespace

void QtUiPort::set_apps(std::vector<AppTile> rows) {
  if (bridge_) bridge_->set_apps(std::move(rows));
}
bool QtUiPort::has_apps_model() const {
  return bridge_ && bridge_->has_apps_model();
}
std::size_t QtUiPort::app_count() const {
  return bridge_ && bridge_->apps() ? bridge_->apps()->size() : 0;
}
AppTile QtUiPort::app_row(std::size_t index) const {
  // An out-of-range index, which includes every index when there is no bridge or apps model, gives
  // a default AppTile.
  if (index >= app_count()) return {};
  return bridge_->apps()->row(index);
}
void QtUiPort::set_app_row(std::size_t index, AppTile row) {
  if (index >= app_count()) return;
  bridge_->apps()->setRow(index, std::move(row));
}

// The scalar properties go through the meta-object by name: UiBridge's declaration is the only other
// place a property is written down.
void QtUiPort::set(UiText prop, std::string v) {
  if (bridge_) bridge_->setProperty(prop_name(ui_prop_name(prop)).constData(), q(v));
}
std::string QtUiPort::get(UiText prop) const {
  // A missing bridge or property reads as an empty string.
  return bridge_ ? s(bridge_->property(prop_name(ui_prop_name(prop)).constData()).toString()) : std::string();
}
void QtUiPort::set(UiFlag prop, bool v) {
  if (bridge_) bridge_->setProperty(prop_name(ui_prop_name(prop)).constData(), v);
}
bool QtUiPort::get(UiFlag prop) const {
  // A missing bridge or property reads as false.
  return bridge_ && bridge_->property(prop_name(ui_prop_name(prop)).constData()).toBool();
}
void QtUiPort::set_release_notes(std::vector<NotesBlock> blocks) {
  if (bridge_) bridge_->set_release_notes(std::move(blocks));
}
std::vector<NotesBlock> QtUiPort::release_notes() const {
  if (!bridge_ || !bridge_->release_notes()) return {};
  return bridge_->release_notes()->blocks();
}

void QtUiPort::set_handler(Callback cb, CallbackHandler handler) {
  if (bridge_) bridge_->set_handler(cb, std::move(handler));
}

std::string QtUiPort::show_window() {
  // A non-empty string reports the failure; an empty one means the window was shown.
  if (!window_) return "the main window no longer exists";
  window_->show();
  return {};
}

void QtUiPort::request_redraw() {
  // requestUpdate asks for a new frame of the window.
  if (window_) window_->requestUpdate();
}

}  // namespace hub::ui
