/*
 * Keeps a pool of cards, one per model row, each tied to one source row in the visible range, and
 * re-pairs them whenever the geometry or the source changes. card_row_ and row_card_ are kept as
 * inverse maps: card c shows row card_row_[c], and row_card_ at that row is c. Every setter and
 * componentComplete call place(), which does nothing until the QML component is complete.
 * setSource resets the model and sizes row_card_ to the new source.
 */
#include "card_range.h"

#include <algorithm>
#include <cmath>

namespace hub::ui {

CardRange::CardRange(QObject* parent) : QAbstractListModel(parent) {}

CardRange::~CardRange() = default;

int CardRange::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has children, one per card.
  return parent.isValid() ? 0 : static_cast<int>(card_row_.size());
}

QVariant CardRange::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= card_row_.size())
    return {};
  // The model row is a card index; the value looked up is the source row that card shows.
  const int row = card_row_[static_cast<std::size_t>(index.row())];
  if (role == RowRole) return row;
  // AppRole is empty when there is no source or the card's row is past the source's size.
  if (role == AppRole && source_ && static_cast<std::size_t>(row) < source_->size())
    return QVariant::fromValue(source_->value(static_cast<std::size_t>(row)));
  return {};
}

QHash<int, QByteArray> CardRange::roleNames() const {
  return {{AppRole, QByteArrayLiteral("app")}, {RowRole, QByteArrayLiteral("row")}};
}

// Placing waits for this, so properties set from QML in any order give one placement that uses all
// of them.
void CardRange::componentComplete() {
  complete_ = true;
  place();
}

void CardRange::setSource(AppTileModel* source) {
  // Setting the same model again keeps the cards and the connections.
  if (source_ == source) return;
  beginResetModel();
  // The old model goes with its own per-row widths; nothing is handed back to it.
  QObject::disconnect(source_changed_);
  QObject::disconnect(source_gone_);
  source_ = source;
  // Both maps are emptied inside the reset, so views never see cards pointing at the old model's
  // rows.
  forget_cards();
  if (source_) {
    source_changed_ =
        connect(source_, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& a, const QModelIndex& b) { sourceRowsChanged(a, b); });
    // A model that goes while it is still followed leaves no cards behind.
    source_gone_ = connect(source_, &QObject::destroyed, this, [this] {
      beginResetModel();
      forget_cards();
      endResetModel();
    });
    // Every source row starts without a card; place() below hands out cards for the rows in range.
    row_card_.assign(source_->size(), -1);
  }
  endResetModel();
  place();
  Q_EMIT sourceChanged();
}

void CardRange::forget_cards() {
  card_row_.clear();
  row_card_.clear();
}

void CardRange::set_geometry(qreal& member, qreal v, void (CardRange::*changed)()) {
  // Exact comparison: an unchanged value neither re-places nor emits.
  if (member == v) return;
  member = v;
  place();
  // The change signal follows place(), so a QML handler already sees cards that match the new
  // value.
  Q_EMIT(this->*changed)();
}

void CardRange::setTop(qreal v) {
  set_geometry(top_, v, &CardRange::topChanged);
}
void CardRange::setHeight(qreal v) {
  set_geometry(height_, v, &CardRange::heightChanged);
}
void CardRange::setRowTop(qreal v) {
  set_geometry(row_top_, v, &CardRange::rowTopChanged);
}
void CardRange::setRowPitch(qreal v) {
  set_geometry(row_pitch_, v, &CardRange::rowPitchChanged);
}
void CardRange::setRowHeight(qreal v) {
  set_geometry(row_height_, v, &CardRange::rowHeightChanged);
}

void CardRange::sourceRowsChanged(const QModelIndex& first, const QModelIndex& last) {
  for (int row = first.row(); row <= last.row(); ++row) {
    // Rows outside row_card_ and rows without a card have nothing to refresh; a changed source row
    // becomes an AppRole change on the one card showing it.
    if (row < 0 || static_cast<std::size_t>(row) >= row_card_.size()) continue;
    const int card = row_card_[static_cast<std::size_t>(row)];
    if (card < 0) continue;
    const QModelIndex at = index(card);
    Q_EMIT dataChanged(at, at, {AppRole});
  }
}

void CardRange::place() {
  if (!complete_) return;
  const int rows = static_cast<int>(row_card_.size());
  // Rows whose cards meet [top, top + height): row i starts at rowTop + i * rowPitch.
  int first = 0, end = 0;
  // With no rows, a non-positive pitch or an empty view, the range stays empty and every card is
  // freed below.
  if (rows > 0 && row_pitch_ > 0 && height_ > 0) {
    // Example: rowTop 0, rowPitch 50, rowHeight 40, top 120, height 100 give lo 1.6 and first 2
    // (row 2 spans [100,140)), and hi 4.4 and end 5 (row 4 spans [200,240)); row 5 starts at 250,
    // past 220.
    const double lo = (top_ - row_top_ - row_height_) / row_pitch_;
    const double hi = (top_ + height_ - row_top_) / row_pitch_;
    // floor(lo) + 1 is the first row whose bottom lies past top; the clamps keep first in [0,
    // rows] and end in [first, rows].
    first = static_cast<int>(std::clamp(std::floor(lo) + 1, 0.0, static_cast<double>(rows)));
    end = static_cast<int>(std::clamp(std::ceil(hi), static_cast<double>(first), static_cast<double>(rows)));
  }
  auto in_range = [&](int row) { return row >= first && row < end; };

  std::vector<int> free_cards;
  for (std::size_t card = 0; card < card_row_.size(); ++card) {
    const int row = card_row_[card];
    if (in_range(row)) continue;
    free_cards.push_back(static_cast<int>(card));
    // The old row loses its card at once; the card itself is reused or removed further down.
    row_card_[static_cast<std::size_t>(row)] = -1;
    if (source_) source_->setHasCard(static_cast<std::size_t>(row), false);
  }
  std::vector<int> entering;
  for (int row = first; row < end; ++row) {
    // Rows that already hold a card keep it, so a card stays on its row as long as the row remains
    // in range.
    if (row_card_[static_cast<std::size_t>(row)] < 0) entering.push_back(row);
  }

  // Hand the free cards over to entering rows: first the row, then what it shows.
  const std::size_t handed = std::min(free_cards.size(), entering.size());
  for (std::size_t k = 0; k < handed; ++k) {
    const int card = free_cards[k];
    card_row_[static_cast<std::size_t>(card)] = entering[k];
    row_card_[static_cast<std::size_t>(entering[k])] = card;
    if (source_) source_->setHasCard(static_cast<std::size_t>(entering[k]), true);
    const QModelIndex at = index(card);
    Q_EMIT dataChanged(at, at, {RowRole});
    Q_EMIT dataChanged(at, at, {AppRole});
  }

  // More rows than cards: new cards at the end.
  if (entering.size() > handed) {
    const int from = static_cast<int>(card_row_.size());
    // Example: 3 cards, all free, and 5 entering rows give handed 3, and new cards go in at
    // indices 3 and 4.
    beginInsertRows(QModelIndex(), from, from + static_cast<int>(entering.size() - handed) - 1);
    for (std::size_t k = handed; k < entering.size(); ++k) {
      row_card_[static_cast<std::size_t>(entering[k])] = static_cast<int>(card_row_.size());
      card_row_.push_back(entering[k]);
      if (source_) source_->setHasCard(static_cast<std::size_t>(entering[k]), true);
    }
    endInsertRows();
  }

  // More cards than rows: drop the rest, the last first, so that the other cards keep their places.
  for (std::size_t k = free_cards.size(); k-- > handed;) {
    const int card = free_cards[k];
    beginRemoveRows(QModelIndex(), card, card);
    card_row_.erase(card_row_.begin() + card);
    // Cards after the removed one move down by one, so their rows' entries in row_card_ are
    // rewritten.
    for (std::size_t later = static_cast<std::size_t>(card); later < card_row_.size(); ++later)
      row_card_[static_cast<std::size_t>(card_row_[later])] = static_cast<int>(later);
    endRemoveRows();
  }
}

}  // namespace hub::ui
