/*
 * Presents a fixed list of release-notes blocks as a flat list model: one row per block, with its
 * kind and its UTF-8 text as a QString.
 */
#include "notes_model.h"

namespace hub::ui {

NotesModel::NotesModel(std::vector<NotesBlock> blocks, QObject* parent)
    : QAbstractListModel(parent), blocks_(std::move(blocks)) {}

int NotesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(blocks_.size());
}

QVariant NotesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= blocks_.size())
    return {};
  const NotesBlock& b = blocks_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case KindRole:
      return b.kind;
    case TextRole:
      // The block's text is stored as UTF-8 bytes and converted on each read.
      return QString::fromUtf8(b.text.data(), static_cast<qsizetype>(b.text.size()));
    default:
      return {};
  }
}

QHash<int, QByteArray> NotesModel::roleNames() const {
  return {{KindRole, QByteArrayLiteral("kind")}, {TextRole, QByteArrayLiteral("text")}};
}

}  // namespace hub::ui
