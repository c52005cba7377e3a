#pragma once
// The logic's status codes as QML enumerations, so that no QML file compares with a bare number:
// AppStatus.Checking … AppStatus.SavedToDownloads for AppTile.status, and NotesBlockKind.Heading,
// .Body and .ListItem for a release-notes block's kind. The values are the logic's own (ui_port.h);
// the checks below stop the build when the two ever disagree.

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "ui_port/ui_port.h"

namespace hub::ui {

namespace app_status {
Q_NAMESPACE
QML_NAMED_ELEMENT(AppStatus)

enum Value {
  Checking = 0,
  Available = 1,
  Installed = 2,
  UpdateAvailable = 3,
  Downloading = 4,
  Installing = 5,
  Unavailable = 6,
  Failed = 7,
  Plugin = 8,
  SavedToDownloads = 9,
};
Q_ENUM_NS(Value)
}  // namespace app_status

namespace notes_block_kind {
Q_NAMESPACE
QML_NAMED_ELEMENT(NotesBlockKind)

enum Value {
  Heading = 0,
  Body = 1,
  ListItem = 2,
};
Q_ENUM_NS(Value)
}  // namespace notes_block_kind

static_assert(app_status::Checking == static_cast<int>(AppStatus::Checking));
static_assert(app_status::Available == static_cast<int>(AppStatus::Available));
static_assert(app_status::Installed == static_cast<int>(AppStatus::Installed));
static_assert(app_status::UpdateAvailable == static_cast<int>(AppStatus::UpdateAvailable));
static_assert(app_status::Downloading == static_cast<int>(AppStatus::Downloading));
static_assert(app_status::Installing == static_cast<int>(AppStatus::Installing));
static_assert(app_status::Unavailable == static_cast<int>(AppStatus::Unavailable));
static_assert(app_status::Failed == static_cast<int>(AppStatus::Failed));
static_assert(app_status::Plugin == static_cast<int>(AppStatus::Plugin));
static_assert(app_status::SavedToDownloads == static_cast<int>(AppStatus::SavedToDownloads));

static_assert(static_cast<int>(notes_block_kind::Heading) == static_cast<int>(NotesBlock::Heading));
static_assert(static_cast<int>(notes_block_kind::Body) == static_cast<int>(NotesBlock::Body));
static_assert(static_cast<int>(notes_block_kind::ListItem) == static_cast<int>(NotesBlock::ListItem));

}  // namespace hub::ui
