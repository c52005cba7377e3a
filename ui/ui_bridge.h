#pragma once
// UiBridge: the main window's one global object, a QML singleton of twelve properties and ten
// callbacks. QML creates the one instance per engine (default-constructed, holding the declared
// defaults); C++ fetches that same instance with ui_bridge_of(engine). There is deliberately no static
// create(): Qt 6.4 ignores it for a default-constructible singleton and QML would make a second object.
//
// The scalar properties are MEMBER properties: writing the value a property already holds notifies
// nothing, from QML or through the seam (which sets them by name). The two
// models are replaced as whole objects (set_apps, set_release_notes); single rows of apps are replaced
// through the model. UI thread only.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <string_view>
#include <vector>

#include "app_tile_model.h"
#include "notes_model.h"
#include "ui_port/ui_port.h"

class QQmlEngine;

namespace hub::ui {

class UiBridge : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(hub::ui::AppTileModel* apps READ apps NOTIFY appsChanged)
  Q_PROPERTY(hub::ui::NotesModel* release_notes READ release_notes NOTIFY release_notesChanged)
  Q_PROPERTY(QString hub_version MEMBER hub_version_ NOTIFY hub_versionChanged)
  Q_PROPERTY(bool collecting_logs MEMBER collecting_logs_ NOTIFY collecting_logsChanged)
  Q_PROPERTY(QString status_text MEMBER status_text_ NOTIFY status_textChanged)
  Q_PROPERTY(bool release_notes_loading MEMBER release_notes_loading_ NOTIFY release_notes_loadingChanged)
  Q_PROPERTY(QString release_notes_title MEMBER release_notes_title_ NOTIFY release_notes_titleChanged)
  Q_PROPERTY(bool release_notes_open MEMBER release_notes_open_ NOTIFY release_notes_openChanged)
  Q_PROPERTY(bool refreshing MEMBER refreshing_ NOTIFY refreshingChanged)
  Q_PROPERTY(QString tooltip_text MEMBER tooltip_text_ NOTIFY tooltip_textChanged)
  Q_PROPERTY(float tooltip_x MEMBER tooltip_x_ NOTIFY tooltip_xChanged)
  Q_PROPERTY(float tooltip_y MEMBER tooltip_y_ NOTIFY tooltip_yChanged)

 public:
  explicit UiBridge(QObject* parent = nullptr);
  ~UiBridge() override;

  AppTileModel* apps() const { return apps_; }
  bool has_apps_model() const noexcept { return apps_built_; }
  // A whole new model: every card is recreated.
  void set_apps(std::vector<AppTile> rows);

  NotesModel* release_notes() const { return release_notes_; }
  // Always a new model.
  void set_release_notes(std::vector<NotesBlock> blocks);

  // The callbacks, invoked synchronously by QML. Each runs its installed handler, or does nothing.
  Q_INVOKABLE void check_hub_updates();
  Q_INVOKABLE void close_release_notes();
  Q_INVOKABLE void start_collecting_logs();
  Q_INVOKABLE void start_download(const QString& id);
  Q_INVOKABLE void start_install(const QString& id);
  Q_INVOKABLE void launch_app(const QString& id);
  Q_INVOKABLE void open_url(const QString& url);
  Q_INVOKABLE void start_refresh();
  Q_INVOKABLE void show_download(const QString& id);
  Q_INVOKABLE void show_release_notes(const QString& id);

  // At most one handler per callback; installing replaces the previous one. Installing the handler
  // of the callback that is running right now is a fatal error.
  void set_handler(Callback cb, CallbackHandler handler);

 Q_SIGNALS:
  void appsChanged();
  void hub_versionChanged();
  void collecting_logsChanged();
  void status_textChanged();
  void release_notesChanged();
  void release_notes_loadingChanged();
  void release_notes_titleChanged();
  void release_notes_openChanged();
  void refreshingChanged();
  void tooltip_textChanged();
  void tooltip_xChanged();
  void tooltip_yChanged();

 private:
  void invoke(Callback cb, const QString& arg);

  AppTileModel* apps_ = nullptr;
  bool apps_built_ = false;
  QString hub_version_ = QStringLiteral("dev");
  bool collecting_logs_ = false;
  QString status_text_;
  NotesModel* release_notes_ = nullptr;
  bool release_notes_loading_ = false;
  QString release_notes_title_;
  bool release_notes_open_ = false;
  bool refreshing_ = false;
  QString tooltip_text_;
  float tooltip_x_ = 0.0f;
  float tooltip_y_ = 0.0f;

  std::array<CallbackHandler, CALLBACK_COUNT> handlers_;
  std::array<int, CALLBACK_COUNT> running_{};
};

// The engine's UiBridge instance (the one QML uses); created on first use.
UiBridge* ui_bridge_of(QQmlEngine& engine);

}  // namespace hub::ui
