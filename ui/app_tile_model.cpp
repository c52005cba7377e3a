/*
 * Keeps a list of AppTile rows, each holding a reference to its icon's kept copy in the icon
 * registry. The constructor acquires one reference per row and the destructor releases each, while
 * setRow swaps icons so that every acquire is matched by exactly one release. A count of rows per
 * non-zero minimum width lets the widest width be read as the map's largest key.
 */
#include "app_tile_model.h"

#include "app_icon_provider.h"

namespace hub::ui {

namespace {
// The explicit length keeps any embedded NUL bytes when converting from UTF-8.
QString q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

AppTileModel::AppTileModel(std::vector<AppTile> rows, QObject* parent) : QAbstractListModel(parent) {
  rows_.reserve(rows.size());
  for (auto& t : rows) {
    // The row stores the kept copy, which may be scaled down, so reading the row back gives that
    // copy rather than the picture passed in.
    RowIcon icon = acquire_app_icon(t.icon);
    t.icon = std::move(icon.image);
    rows_.push_back(Entry{std::move(t), icon.generation});
  }
}

AppTileModel::~AppTileModel() {
  for (const auto& e : rows_) release_app_icon(e.icon_generation);
}

int AppTileModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AppTileModel::data(const QModelIndex& index, int role) const {
  if (role != AppRole || !index.isValid() || index.row() < 0 ||
      static_cast<std::size_t>(index.row()) >= rows_.size())
    return {};
  return QVariant::fromValue(value(static_cast<std::size_t>(index.row())));
}

QHash<int, QByteArray> AppTileModel::roleNames() const {
  return {{AppRole, QByteArrayLiteral("app")}};
}

AppTileValue AppTileModel::value(std::size_t i) const {
  const Entry& e = rows_.at(i);
  const AppTile& t = e.tile;
  AppTileValue v;
  v.description = q(t.description);
  v.download_url = q(t.download_url);
  v.message = q(t.message);
  v.id = q(t.id);
  v.installed_version = q(t.installed_version);
  v.latest_version = q(t.latest_version);
  v.name = q(t.name);
  v.release_notes_url = q(t.release_notes_url);
  v.homepage = q(t.homepage);
  v.progress = t.progress;
  v.status = t.status;
  v.icon_source = app_icon_source(v.id, e.icon_generation);
  return v;
}

void AppTileModel::setRow(std::size_t i, AppTile tile) {
  if (i >= rows_.size()) return;
  Entry& e = rows_[i];
  // Starts from the row's current icon and acquires only when the pixels differ from the kept
  // copy, so a tile read back and set again takes no new reference.
  RowIcon icon{e.icon_generation, e.tile.icon};
  const bool other_icon = !(tile.icon == e.tile.icon);
  if (other_icon) icon = acquire_app_icon(tile.icon);
  tile.icon = icon.image;
  // Pixels decoded again hash to the same kept copy and generation, so the tile then equals the
  // row; the extra reference just taken is dropped and nothing is reported.
  if (e.tile == tile) {
    if (other_icon) release_app_icon(icon.generation);
    return;
  }
  // The old reference is dropped only after the new one is held, so the registry keeps a copy the
  // row still uses.
  if (other_icon) release_app_icon(e.icon_generation);
  e.tile = std::move(tile);
  e.icon_generation = icon.generation;
  const QModelIndex at = index(static_cast<int>(i));
  Q_EMIT dataChanged(at, at, {AppRole});
}

void AppTileModel::setMinimumWidth(int row, qreal width) {
  // The negated comparison also rejects NaN, which fails every comparison.
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || !(width >= 0)) return;
  Entry& e = rows_[static_cast<std::size_t>(row)];
  if (e.has_card) keep_minimum_width(e, width);
}

void AppTileModel::setHasCard(std::size_t i, bool has_card) {
  if (i >= rows_.size()) return;
  Entry& e = rows_[i];
  e.has_card = has_card;
  if (!has_card) keep_minimum_width(e, 0);
}

// Example: with widths {100:1, 120:1}, a row moving from 120 to 90 leaves {90:1, 100:1}; the
// widest falls from 120 to 100, so the signal is emitted once. A change that keeps the largest key
// emits nothing.
void AppTileModel::keep_minimum_width(Entry& e, qreal width) {
  if (e.minimum_width == width) return;
  const qreal widest = widestMinimumWidth();
  if (e.minimum_width > 0) {
    auto it = widths_.find(e.minimum_width);
    if (--it->second == 0) widths_.erase(it);
  }
  if (width > 0) ++widths_[width];
  e.minimum_width = width;
  if (widestMinimumWidth() != widest) Q_EMIT widestMinimumWidthChanged();
}
}  // namespace hub::ui
