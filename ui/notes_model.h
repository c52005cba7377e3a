/*
 * Declares a read-only list model whose blocks are fixed when it is made; nothing here changes
 * them afterwards, so a new set of notes needs a new model. blocks() returns the stored vector for
 * reading the notes back.
 */
#pragma once
// UiBridge.release_notes: the blocks of the release-notes overlay (roles kind and text).

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

#include <vector>

#include "ui_port/ui_port.h"

namespace hub::ui {

class NotesModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  enum Role { KindRole = Qt::UserRole + 1, TextRole };

  explicit NotesModel(std::vector<NotesBlock> blocks = {}, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::vector<NotesBlock>& blocks() const noexcept { return blocks_; }

 private:
  std::vector<NotesBlock> blocks_;
};

}  // namespace hub::ui
