#include "app_tile_model.h"

#include "app_icon_provider.h"

namespace hub::ui {

namespace {
QString q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

AppTileModel::AppTileModel(std::vector<AppTile> rows, QObject* parent) : QAbstractListModel(parent) {
  rows_.reserve(rows.size());
  for (auto& t : rows) {
    const std::uint64_t g = register_app_icon(t.icon);
    rows_.push_back(Entry{std::move(t), g});
  }
}

AppTileModel::~AppTileModel() {
  for (const auto& e : rows_) unregister_app_icon(e.icon_generation);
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
  if (e.tile == tile) return;
  if (!(e.tile.icon == tile.icon)) {
    unregister_app_icon(e.icon_generation);
    e.icon_generation = register_app_icon(tile.icon);
  }
  e.tile = std::move(tile);
  const QModelIndex at = index(static_cast<int>(i));
  Q_EMIT dataChanged(at, at, {AppRole});
}

}  // namespace hub::ui
