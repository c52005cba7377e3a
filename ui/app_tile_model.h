#pragma once
// UiBridge.apps: the list model of AppTile rows, one role "app" holding an appTile value, and the
// widest minimum width that the cards of its rows ask of the list.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <map>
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
  // The number of rows; a model keeps its rows for its whole life (only single rows are replaced).
  Q_PROPERTY(int count READ count CONSTANT)
  // The largest minimum width among the rows' cards (0 when no row has one).
  Q_PROPERTY(qreal widestMinimumWidth READ widestMinimumWidth NOTIFY widestMinimumWidthChanged)

 public:
  enum Role { AppRole = Qt::UserRole + 1 };

  explicit AppTileModel(std::vector<AppTile> rows = {}, QObject* parent = nullptr);
  ~AppTileModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  std::size_t size() const noexcept { return rows_.size(); }
  int count() const noexcept { return static_cast<int>(rows_.size()); }
  const AppTile& row(std::size_t i) const { return rows_.at(i).tile; }
  // Replaces row i (i < size()). An equal row changes nothing; otherwise only that row is reported
  // changed. The row keeps its icon as a card draws it (app_icon_provider.h), so the row read back
  // holds that copy. Other pixels get another generation, so only that row's image is loaded again;
  // the same pixels, decoded again, change nothing.
  void setRow(std::size_t i, AppTile tile);

  AppTileValue value(std::size_t i) const;

  // The minimum width of row i's card as the card reports it; 0 while the row has no card, and a
  // report for a row without a card is ignored. Only the largest of them matters to the list, and it
  // is kept as rows change, at a cost that does not grow with the number of rows. Out-of-range rows
  // are ignored.
  Q_INVOKABLE void setMinimumWidth(int row, qreal width);
  qreal widestMinimumWidth() const noexcept { return widths_.empty() ? 0 : widths_.rbegin()->first; }
  // Whether row i has a card now (the list's CardRange says so); a row losing its card asks for no
  // width any more.
  void setHasCard(std::size_t i, bool has_card);

 Q_SIGNALS:
  void widestMinimumWidthChanged();

 private:
  struct Entry {
    AppTile tile;
    std::uint64_t icon_generation = 0;  // 0: no icon
    qreal minimum_width = 0;
    bool has_card = false;
  };
  void keep_minimum_width(Entry& e, qreal width);
  std::vector<Entry> rows_;
  std::map<qreal, std::size_t> widths_;  // each non-zero minimum width and how many rows ask for it
};

}  // namespace hub::ui
