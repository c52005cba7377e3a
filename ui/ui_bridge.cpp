/*
 * Holds the state QML binds to and routes QML's callback invocations to handlers installed from
 * C++. Models are swapped as whole objects with the old one deleted later, and each invocation
 * counts itself in running_ so set_handler can detect a handler being replaced during its own
 * call.
 */
#include "ui_bridge.h"

#include <QQmlEngine>

#include <string>

#include "logging/log.h"

namespace hub::ui {

// Both models start empty, not null, so apps() and release_notes() never return null; apps_built_
// stays false until the first set_apps.
UiBridge::UiBridge(QObject* parent)
    : QObject(parent), apps_(new AppTileModel({}, this)), release_notes_(new NotesModel({}, this)) {}

UiBridge::~UiBridge() = default;

void UiBridge::set_apps(std::vector<AppTile> rows) {
  AppTileModel* old = apps_;
  apps_ = new AppTileModel(std::move(rows), this);
  apps_built_ = true;
  Q_EMIT appsChanged();
  // Views may still hold the old model until they have switched; it goes at the next turn.
  if (old) old->deleteLater();
}

void UiBridge::set_release_notes(std::vector<NotesBlock> blocks) {
  NotesModel* old = release_notes_;
  release_notes_ = new NotesModel(std::move(blocks), this);
  Q_EMIT release_notesChanged();
  if (old) old->deleteLater();
}

void UiBridge::set_handler(Callback cb, CallbackHandler handler) {
  const auto i = static_cast<std::size_t>(cb);
  if (i >= CALLBACK_COUNT) return;
  // Replacing the std::function while it executes would destroy the callable in the middle of its
  // own call.
  if (running_[i] > 0) log::fatal("a UiBridge callback handler was replaced while it ran");
  handlers_[i] = std::move(handler);
}

void UiBridge::invoke(Callback cb, const QString& arg) {
  const auto i = static_cast<std::size_t>(cb);
  if (!handlers_[i]) return;
  // The UTF-8 bytes live in this local array, so the string_view given to the handler is valid
  // only for the duration of the call.
  const QByteArray utf8 = arg.toUtf8();
  struct Running {
    int& count;
    explicit Running(int& c) : count(c) { ++count; }
    ~Running() { --count; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
  } running(running_[i]);
  handlers_[i](std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void UiBridge::check_hub_updates() {
  invoke(Callback::CheckHubUpdates, {});
}
void UiBridge::close_release_notes() {
  invoke(Callback::CloseReleaseNotes, {});
}
void UiBridge::start_collecting_logs() {
  invoke(Callback::StartCollectingLogs, {});
}
void UiBridge::start_download(const QString& id) {
  invoke(Callback::StartDownload, id);
}
void UiBridge::start_install(const QString& id) {
  invoke(Callback::StartInstall, id);
}
void UiBridge::launch_app(const QString& id) {
  invoke(Callback::LaunchApp, id);
}
void UiBridge::open_url(const QString& url) {
  invoke(Callback::OpenUrl, url);
}
void UiBridge::start_refresh() {
  invoke(Callback::StartRefresh, {});
}
void UiBridge::show_download(const QString& id) {
  invoke(Callback::ShowDownload, id);
}
void UiBridge::show_release_notes(const QString& id) {
  invoke(Callback::ShowReleaseNotes, id);
}

UiBridge* ui_bridge_of(QQmlEngine& engine) {
  const int type_id = qmlTypeId("AppWindow", 1, 0, "UiBridge");
  // qmlTypeId gives -1 when no type UiBridge is registered in module AppWindow 1.0.
  if (type_id < 0) return nullptr;
  return engine.singletonInstance<UiBridge*>(type_id);
}

}  // namespace hub::ui
