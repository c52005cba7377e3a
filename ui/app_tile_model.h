#pragma once
// UiBridge.apps: the list model of AppTile rows, one role "app" holding an appTile value.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <vector>

#include "ui_port/ui_port.h"

namespace hub::ui {

// One row as QML sees it: the AppTile fields by their names, and the icon as an image URL
// ("image://appicon/<id>/<generation>", or empty when the row has no icon).
struct AppTileValue {
  Q_GADGET
  QML_VALUE_TYPE(appTile)
  Q_PROPERTY(QString description MEMBER description)
  Q_PROPERTY(QString download_url MEMBER download_url)
  Q_PROPERTY(QString message MEMBER message)
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString installed_version MEMBER installed_version)
  Q_PROPERTY(QString latest_version MEMBER latest_version)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString release_notes_url MEMBER release_notes_url)
  Q_PROPERTY(QString homepage MEMBER homepage)
  Q_PROPERTY(float progress MEMBER progress)
  Q_PROPERTY(int status MEMBER status)
  Q_PROPERTY(QString icon_source MEMBER icon_source)

 public:
  QString description;
  QString download_url;
  QString message;
  QString id;
  QString installed_version;
  QString latest_version;
  QString name;
  QString release_notes_url;
  QString homepage;
  float progress = 0.0f;
  int status = 0;
  QString icon_source;

  bool operator==(const AppTileValue&) const = default;
};

class AppTileModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  enum Role { AppRole = Qt::UserRole + 1 };

  explicit AppTileModel(std::vector<AppTile> rows = {}, QObject* parent = nullptr);
  ~AppTileModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  std::size_t size() const noexcept { return rows_.size(); }
  const AppTile& row(std::size_t i) const { return rows_.at(i).tile; }
  // Replaces row i (i < size()). An equal row changes nothing; otherwise only that row is reported
  // changed. A different icon gets a new generation, so only that row's image is loaded again.
  void setRow(std::size_t i, AppTile tile);

  AppTileValue value(std::size_t i) const;

 private:
  struct Entry {
    AppTile tile;
    std::uint64_t icon_generation = 0;  // 0: no icon
  };
  std::vector<Entry> rows_;
};

}  // namespace hub::ui
