#pragma once
// CardRange: the rows of an apps model that have a card in the list right now, as a list model of
// cards. The app list repeats one AppCard over it per card, so only the rows in view and within a
// margin around it have one, however long the list.
//
// Each card is one row of this model with two roles: "row" (the apps model's row it shows) and "app"
// (that row's appTile). A card keeps its row while the row stays in range, so its hover state and
// tooltip count survive scrolling and row updates. A row that leaves the range hands its card over
// to a row that enters it: the card's "row" changes first, then its "app". Cards are added only when
// more rows are in range than cards exist, and dropped only when fewer are. A new apps model drops
// every card (a model reset) and makes new ones. The apps model is told which of its rows have a
// card (AppTileModel::setHasCard).
//
// The row geometry is the list's: row i's card spans [rowTop + i * rowPitch, + rowHeight) in the
// list's content, and the rows whose cards meet [top, top + height) are in range.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>

#include <vector>

#include "app_tile_model.h"

namespace hub::ui {

class CardRange : public QAbstractListModel, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(hub::ui::AppTileModel* source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(qreal top READ top WRITE setTop NOTIFY topChanged)
  Q_PROPERTY(qreal height READ height WRITE setHeight NOTIFY heightChanged)
  Q_PROPERTY(qreal rowTop READ rowTop WRITE setRowTop NOTIFY rowTopChanged)
  Q_PROPERTY(qreal rowPitch READ rowPitch WRITE setRowPitch NOTIFY rowPitchChanged)
  Q_PROPERTY(qreal rowHeight READ rowHeight WRITE setRowHeight NOTIFY rowHeightChanged)

 public:
  enum Role { AppRole = Qt::UserRole + 1, RowRole };

  explicit CardRange(QObject* parent = nullptr);
  ~CardRange() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void classBegin() override {}
  void componentComplete() override;

  AppTileModel* source() const { return source_; }
  void setSource(AppTileModel* source);
  qreal top() const noexcept { return top_; }
  void setTop(qreal v);
  qreal height() const noexcept { return height_; }
  void setHeight(qreal v);
  qreal rowTop() const noexcept { return row_top_; }
  void setRowTop(qreal v);
  qreal rowPitch() const noexcept { return row_pitch_; }
  void setRowPitch(qreal v);
  qreal rowHeight() const noexcept { return row_height_; }
  void setRowHeight(qreal v);

 Q_SIGNALS:
  void sourceChanged();
  void topChanged();
  void heightChanged();
  void rowTopChanged();
  void rowPitchChanged();
  void rowHeightChanged();

 private:
  void set_geometry(qreal& member, qreal v, void (CardRange::*changed)());
  void sourceRowsChanged(const QModelIndex& first, const QModelIndex& last);
  // Brings the cards in line with the rows in range.
  void place();
  // Empties this model's rows without signals (inside a reset).
  void forget_cards();

  QPointer<AppTileModel> source_;
  QMetaObject::Connection source_changed_;
  QMetaObject::Connection source_gone_;
  bool complete_ = false;
  qreal top_ = 0;
  qreal height_ = 0;
  qreal row_top_ = 0;
  qreal row_pitch_ = 1;
  qreal row_height_ = 1;
  std::vector<int> card_row_;  // per card: the row it shows
  std::vector<int> row_card_;  // per row of the source: its card, or -1
};

}  // namespace hub::ui
