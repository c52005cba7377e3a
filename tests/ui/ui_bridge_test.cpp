#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_icon_provider.h"
#include "card_range.h"
#include "support/builders.h"
#include "ui_bridge.h"

namespace hub::ui {
namespace {

Image solid_icon(int w, int h, std::uint8_t r) {
  auto px = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(w * h * 4), 0);
  for (std::size_t i = 0; i < px->size(); i += 4) {
    (*px)[i] = r;
    (*px)[i + 3] = 255;
  }
  return Image{w, h, px};
}

// A picture with detail (a gradient with a disc), different for each seed.
Image picture(int w, int h, int seed) {
  auto px = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(w * h * 4), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = px->data() + static_cast<std::size_t>((y * w + x) * 4);
      const bool disc = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (w * h) / 8;
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>(disc ? 255 - seed : seed);
      p[3] = static_cast<std::uint8_t>(disc ? 255 : 128 + x % 100);
    }
  return Image{w, h, px};
}

// The same pixels in a buffer of their own, as a second decode of the same file gives them.
Image copy_of(const Image& image) {
  return Image{image.width, image.height, std::make_shared<std::vector<std::uint8_t>>(*image.rgba)};
}

QString generation_of(const QString& source) {
  return source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
}

TEST(UiBridge, HoldsTheDeclaredDefaults) {
  UiBridge b;
  EXPECT_EQ(b.property("hub_version").toString(), "dev");
  EXPECT_FALSE(b.property("collecting_logs").toBool());
  EXPECT_EQ(b.property("status_text").toString(), "");
  EXPECT_FALSE(b.property("release_notes_loading").toBool());
  EXPECT_EQ(b.property("release_notes_title").toString(), "");
  EXPECT_FALSE(b.property("release_notes_open").toBool());
  EXPECT_FALSE(b.property("refreshing").toBool());
  EXPECT_EQ(b.property("tooltip_text").toString(), "");
  EXPECT_EQ(b.property("tooltip_x").toFloat(), 0.0f);
  EXPECT_EQ(b.property("tooltip_y").toFloat(), 0.0f);
  ASSERT_NE(b.apps(), nullptr);
  EXPECT_EQ(b.apps()->rowCount(), 0);
  EXPECT_FALSE(b.has_apps_model());
  ASSERT_NE(b.release_notes(), nullptr);
  EXPECT_EQ(b.release_notes()->rowCount(), 0);
}

// Each scalar property: a new value notifies once, the same value again notifies nothing.
TEST(UiBridge, EqualWritesNotifyNothing) {
  struct Case {
    const char* property;
    QVariant value;
  };
  const std::vector<Case> cases = {
      {"hub_version", QStringLiteral("v4.1.2")},
      {"collecting_logs", true},
      {"status_text", QStringLiteral("Collecting logs…")},
      {"release_notes_loading", true},
      {"release_notes_title", QStringLiteral("Anvil 2.3.0")},
      {"release_notes_open", true},
      {"refreshing", true},
      {"tooltip_text", QStringLiteral("A description")},
      {"tooltip_x", 12.5f},
      {"tooltip_y", 40.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    UiBridge b;
    const QMetaProperty p = b.metaObject()->property(b.metaObject()->indexOfProperty(c.property));
    ASSERT_TRUE(p.isValid());
    QSignalSpy spy(&b, p.notifySignal());
    ASSERT_TRUE(p.write(&b, c.value));
    ASSERT_TRUE(p.write(&b, c.value));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(p.read(&b), c.value);
  }
  // Writing a default value back onto a fresh bridge notifies nothing either.
  UiBridge b;
  QSignalSpy spy(&b, &UiBridge::hub_versionChanged);
  b.setProperty("hub_version", QStringLiteral("dev"));
  EXPECT_EQ(spy.count(), 0);
}

TEST(AppTileModel, SetAppsMakesANewModelEveryTime) {
  UiBridge b;
  QSignalSpy spy(&b, &UiBridge::appsChanged);
  b.set_apps({test::app_tile("anvil", "Anvil")});
  AppTileModel* first = b.apps();
  b.set_apps({test::app_tile("anvil", "Anvil")});
  EXPECT_NE(b.apps(), first);
  EXPECT_EQ(spy.count(), 2);
  EXPECT_TRUE(b.has_apps_model());
  EXPECT_EQ(b.apps()->rowCount(), 1);
  const auto v = b.apps()->data(b.apps()->index(0), AppTileModel::AppRole).value<AppTileValue>();
  EXPECT_EQ(v.id, "anvil");
  EXPECT_EQ(v.name, "Anvil");
}

TEST(AppTileModel, ReplacingOneRowReportsOnlyThatRow) {
  AppTileModel m({test::app_tile("a", "A"), test::app_tile("b", "B"), test::app_tile("c", "C")});
  QSignalSpy spy(&m, &QAbstractItemModel::dataChanged);

  m.setRow(1, test::app_tile("b", "B"));  // equal: nothing
  EXPECT_EQ(spy.count(), 0);

  AppTile changed = test::app_tile("b", "B");
  changed.progress = 0.5f;
  changed.status = static_cast<std::int32_t>(AppStatus::Downloading);
  changed.message = "Downloading…";
  m.setRow(1, changed);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].value<QModelIndex>().row(), 1);
  EXPECT_EQ(spy[0][1].value<QModelIndex>().row(), 1);
  EXPECT_EQ(m.row(0), test::app_tile("a", "A"));
  EXPECT_EQ(m.row(1), changed);
  EXPECT_EQ(m.row(2), test::app_tile("c", "C"));
  const auto v = m.value(1);
  EXPECT_FLOAT_EQ(v.progress, 0.5f);
  EXPECT_EQ(v.status, static_cast<int>(AppStatus::Downloading));
  EXPECT_EQ(v.message, "Downloading…");
}

TEST(AppTileModel, IconSourceChangesOnlyWithTheIcon) {
  AppTile t = test::app_tile("anvil", "Anvil");
  t.icon = solid_icon(4, 2, 200);
  AppTileModel m({t, test::app_tile("bare", "Bare")});
  const QString first = m.value(0).icon_source;
  EXPECT_TRUE(first.startsWith("image://appicon/anvil/")) << first.toStdString();
  EXPECT_EQ(m.value(1).icon_source, "");

  // Same pixels, other field changed: the image URL stays.
  t.message = "x";
  m.setRow(0, t);
  EXPECT_EQ(m.value(0).icon_source, first);

  // A new icon: a new URL, and the provider serves the new pixels under it.
  t.icon = solid_icon(2, 2, 10);
  m.setRow(0, t);
  const QString second = m.value(0).icon_source;
  EXPECT_NE(second, first);
  AppIconProvider provider;
  QSize size;
  const QImage img = provider.requestImage(second.mid(QStringLiteral("image://appicon/").size()), &size, {});
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(size, QSize(2, 2));
  EXPECT_EQ(qRed(img.pixel(1, 1)), 10);
  // The replaced icon is no longer served.
  EXPECT_TRUE(
      provider.requestImage(first.mid(QStringLiteral("image://appicon/").size()), &size, {}).isNull());
}

// A row keeps its icon at most at the size a card draws it (52 x 52 here, at a device pixel ratio of
// 1), and rows whose icons have the same pixels share one copy under one URL generation.
TEST(AppTileModel, RowIconsAreKeptAtCardSizeAndSharedByTheirPixels) {
  const Image big = picture(128, 128, 7);
  AppTile a = test::app_tile("a", "A");
  a.icon = big;
  AppTile b = test::app_tile("b", "B");
  b.icon = copy_of(big);
  AppTile wide = test::app_tile("c", "C");
  wide.icon = picture(128, 64, 3);
  AppTile small = test::app_tile("d", "D");
  small.icon = picture(16, 16, 9);
  AppTileModel m({a, b, wide, small});

  EXPECT_EQ(m.row(0).icon.width, 52);
  EXPECT_EQ(m.row(0).icon.height, 52);
  EXPECT_EQ(m.row(1).icon.rgba, m.row(0).icon.rgba);  // one copy for both rows
  EXPECT_EQ(generation_of(m.value(1).icon_source), generation_of(m.value(0).icon_source));
  EXPECT_EQ(m.row(2).icon.width, 52);  // aspect kept
  EXPECT_EQ(m.row(2).icon.height, 26);
  EXPECT_EQ(m.row(3).icon.rgba, small.icon.rgba);  // small enough: kept as given
  EXPECT_NE(generation_of(m.value(3).icon_source), generation_of(m.value(0).icon_source));

  // The card's 52 x 52 gets the kept copy itself, drawn as the original scaled for the card.
  AppIconProvider provider;
  QSize size;
  const QString id0 = m.value(0).icon_source.mid(QStringLiteral("image://appicon/").size());
  const QImage shown = provider.requestImage(id0, &size, QSize(52, 52));
  EXPECT_EQ(size, QSize(52, 52));
  ASSERT_EQ(shown.size(), QSize(52, 52));
  const QImage expected = QImage(big.rgba->data(), 128, 128, 128 * 4, QImage::Format_RGBA8888)
                              .scaled(52, 52, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
  // Asked for twice that (a denser screen), it is scaled to fit.
  EXPECT_EQ(provider.requestImage(id0, &size, QSize(104, 104)).size(), QSize(104, 104));

  // The same pixels decoded again, or the row read back and written again, change nothing.
  QSignalSpy spy(&m, &QAbstractItemModel::dataChanged);
  AppTile again = a;
  again.icon = copy_of(big);
  m.setRow(0, again);
  m.setRow(1, m.row(1));
  EXPECT_EQ(spy.count(), 0);

  // Once no row holds the pixels, they are no longer served.
  a.icon = {};
  b.icon = {};
  m.setRow(0, a);
  m.setRow(1, b);
  EXPECT_EQ(spy.count(), 2);
  EXPECT_TRUE(provider.requestImage(id0, &size, QSize(52, 52)).isNull());
}

// The widest minimum width is over the rows that have a card; it follows reports, rows losing their
// cards, and ignores reports for rows without one.
TEST(AppTileModel, WidestMinimumWidthOverRowsWithCards) {
  AppTileModel m(test::app_tiles(4));
  QSignalSpy spy(&m, &AppTileModel::widestMinimumWidthChanged);
  m.setMinimumWidth(0, 300);  // no card yet
  EXPECT_EQ(m.widestMinimumWidth(), 0);
  for (std::size_t i = 0; i < 4; ++i) m.setHasCard(i, true);
  m.setMinimumWidth(0, 300);
  m.setMinimumWidth(1, 340);
  m.setMinimumWidth(2, 340);
  EXPECT_EQ(m.widestMinimumWidth(), 340);
  EXPECT_EQ(spy.count(), 2);
  m.setMinimumWidth(1, 300);
  EXPECT_EQ(m.widestMinimumWidth(), 340);  // row 2 still asks for it
  m.setHasCard(2, false);
  EXPECT_EQ(m.widestMinimumWidth(), 300);
  EXPECT_EQ(spy.count(), 3);
  m.setMinimumWidth(2, 500);  // no card any more
  m.setMinimumWidth(7, 900);
  m.setMinimumWidth(-1, 900);
  EXPECT_EQ(m.widestMinimumWidth(), 300);
  m.setMinimumWidth(0, 0);
  m.setMinimumWidth(1, 0);
  EXPECT_EQ(m.widestMinimumWidth(), 0);
  EXPECT_EQ(spy.count(), 4);
}

TEST(NotesModel, IsAlwaysANewModelWithKindAndText) {
  UiBridge b;
  QSignalSpy spy(&b, &UiBridge::release_notesChanged);
  const std::vector<NotesBlock> blocks = {{NotesBlock::Heading, "2.3.0"}, {NotesBlock::ListItem, "Faster"}};
  b.set_release_notes(blocks);
  NotesModel* first = b.release_notes();
  b.set_release_notes(blocks);
  EXPECT_NE(b.release_notes(), first);
  EXPECT_EQ(spy.count(), 2);
  NotesModel* m = b.release_notes();
  ASSERT_EQ(m->rowCount(), 2);
  const auto names = m->roleNames();
  EXPECT_EQ(names.value(NotesModel::KindRole), "kind");
  EXPECT_EQ(names.value(NotesModel::TextRole), "text");
  EXPECT_EQ(m->data(m->index(1), NotesModel::KindRole).toInt(), 2);
  EXPECT_EQ(m->data(m->index(1), NotesModel::TextRole).toString(), "Faster");
}

// Collects what Qt's model checker reports (category "qt.modeltest") while it lives.
class ModelCheckReports {
 public:
  ModelCheckReports() { previous_ = qInstallMessageHandler(&ModelCheckReports::handle); }
  ~ModelCheckReports() { qInstallMessageHandler(previous_); }
  ModelCheckReports(const ModelCheckReports&) = delete;
  ModelCheckReports& operator=(const ModelCheckReports&) = delete;
  static std::string text() {
    std::string all;
    for (const auto& m : reports()) all += m + "\n";
    return all;
  }

 private:
  static std::vector<std::string>& reports() {
    static std::vector<std::string> r;
    return r;
  }
  static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category != nullptr && std::string_view(context.category) == "qt.modeltest")
      reports().push_back(message.toStdString());
  }
  QtMessageHandler previous_ = nullptr;
};

// Qt's model checker over both models: empty, filled, and while rows are replaced.
TEST(ListModels, PassQtsModelChecks) {
  using Tester = QAbstractItemModelTester;
  constexpr auto mode = Tester::FailureReportingMode::Warning;
  ModelCheckReports reports;
  {
    AppTileModel empty;
    Tester check(&empty, mode);
    NotesModel no_notes;
    Tester check_notes(&no_notes, mode);
  }
  AppTileModel apps(test::app_tiles(5));
  Tester check_apps(&apps, mode);
  for (std::size_t i = 0; i < apps.size(); ++i) {
    AppTile t = apps.row(i);
    t.status = static_cast<std::int32_t>(AppStatus::Downloading);
    t.progress = 0.25f * static_cast<float>(i);
    t.icon = solid_icon(2, 2, static_cast<std::uint8_t>(i));
    apps.setRow(i, t);
  }
  NotesModel notes(
      {{NotesBlock::Heading, "2.3.0"}, {NotesBlock::Body, "Text"}, {NotesBlock::ListItem, "Item"}});
  Tester check_notes(&notes, mode);
  EXPECT_EQ(ModelCheckReports::text(), "");
}

// The cards of a list 514 high whose rows are 96 high, 106 apart, from y 16.
class CardRangeTest : public testing::Test {
 protected:
  void SetUp() override {
    range_.classBegin();
    range_.setSource(&apps_);
    range_.setRowTop(16);
    range_.setRowPitch(106);
    range_.setRowHeight(96);
    range_.setHeight(514);
    range_.componentComplete();
  }

  // The rows that have cards, in order.
  std::vector<int> shown() const {
    std::vector<int> rows;
    for (int i = 0; i < range_.rowCount(); ++i)
      rows.push_back(range_.data(range_.index(i), CardRange::RowRole).toInt());
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The card showing a row, or -1.
  int card_of(int row) const {
    for (int i = 0; i < range_.rowCount(); ++i)
      if (range_.data(range_.index(i), CardRange::RowRole).toInt() == row) return i;
    return -1;
  }
  static std::vector<int> rows(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) out.push_back(i);
    return out;
  }

  AppTileModel apps_{test::app_tiles(100)};
  CardRange range_;
};

TEST_F(CardRangeTest, CardsForTheRowsInRangeHandedOverAsItMoves) {
  ModelCheckReports reports;
  QAbstractItemModelTester check(&range_, QAbstractItemModelTester::FailureReportingMode::Warning);
  EXPECT_EQ(range_.roleNames().value(CardRange::RowRole), "row");
  EXPECT_EQ(range_.roleNames().value(CardRange::AppRole), "app");
  EXPECT_EQ(shown(), rows(0, 4));  // row 4 starts at 440, row 5 at 546

  // 112 px down row 0 is out of range: row 5 enters and takes its card; first the row, then what
  // it shows.
  QSignalSpy inserted(&range_, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&range_, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&range_, &QAbstractItemModel::dataChanged);
  const int card0 = card_of(0);
  range_.setTop(112);
  EXPECT_EQ(shown(), rows(1, 5));
  EXPECT_EQ(inserted.count() + removed.count(), 0);
  EXPECT_EQ(card_of(5), card0);
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{CardRange::RowRole});
  EXPECT_EQ(changed[1][2].value<QList<int>>(), QList<int>{CardRange::AppRole});
  EXPECT_EQ(changed[1][0].value<QModelIndex>().row(), card0);
  EXPECT_EQ(range_.data(range_.index(card0), CardRange::AppRole).value<AppTileValue>().name, "App 5");

  // The apps model hears which rows have cards: only they may ask for a width.
  apps_.setMinimumWidth(0, 50);
  EXPECT_EQ(apps_.widestMinimumWidth(), 0);
  apps_.setMinimumWidth(5, 50);
  EXPECT_EQ(apps_.widestMinimumWidth(), 50);

  // A row update reaches the card of that row only, and nothing for a row without one.
  changed.clear();
  apps_.setRow(3, test::app_tile("app3", "Renamed"));
  apps_.setRow(50, test::app_tile("app50", "Renamed"));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), card_of(3));
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{CardRange::AppRole});

  // Taller: new cards at the end; shorter again: only the extra ones go.
  range_.setHeight(1028);
  EXPECT_EQ(shown(), rows(1, 10));
  EXPECT_EQ(removed.count(), 0);
  range_.setHeight(514);
  EXPECT_EQ(shown(), rows(1, 5));
  EXPECT_EQ(removed.count(), 5);
  EXPECT_EQ(range_.data(range_.index(card_of(3)), CardRange::AppRole).value<AppTileValue>().name, "Renamed");
  EXPECT_EQ(apps_.widestMinimumWidth(), 50);  // row 5 kept its card

  // The ends: nothing above row 0 or past row 99; no height, no cards.
  range_.setTop(-2000);
  EXPECT_TRUE(shown().empty());
  range_.setTop(-300);
  EXPECT_EQ(shown(), rows(0, 1));
  range_.setTop(16 + 106 * 98);
  EXPECT_EQ(shown(), rows(98, 99));
  range_.setHeight(0);
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(apps_.widestMinimumWidth(), 0);
  EXPECT_EQ(ModelCheckReports::text(), "");
}

TEST_F(CardRangeTest, ANewModelResetsTheCardsAndAModelThatGoesLeavesNone) {
  QSignalSpy reset(&range_, &QAbstractItemModel::modelReset);
  AppTileModel other(test::app_tiles(3));
  range_.setSource(&other);
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(shown(), rows(0, 2));
  EXPECT_EQ(range_.data(range_.index(card_of(2)), CardRange::AppRole).value<AppTileValue>().id, "app2");
  {
    AppTileModel gone(test::app_tiles(5));
    range_.setSource(&gone);
    EXPECT_EQ(shown(), rows(0, 4));
  }
  EXPECT_EQ(range_.rowCount(), 0);
  EXPECT_EQ(reset.count(), 3);
}

TEST(UiBridgeCallbacks, RunTheirOneHandlerWithTheArgument) {
  UiBridge b;
  b.start_download(QStringLiteral("anvil"));  // no handler: nothing happens

  std::vector<std::string> calls;
  b.set_handler(Callback::StartDownload,
                [&](std::string_view id) { calls.push_back("dl:" + std::string(id)); });
  b.set_handler(Callback::OpenUrl, [&](std::string_view u) { calls.push_back("url:" + std::string(u)); });
  b.set_handler(Callback::StartRefresh,
                [&](std::string_view a) { calls.push_back("refresh" + std::string(a)); });
  b.start_download(QStringLiteral("prism-plus"));
  b.open_url(QStringLiteral("https://www.brindlecot.example/docs?q=ä"));
  b.start_refresh();
  b.start_install(QStringLiteral("anvil"));  // still no handler
  // Installing replaces the previous handler.
  b.set_handler(Callback::StartDownload,
                [&](std::string_view id) { calls.push_back("dl2:" + std::string(id)); });
  b.start_download(QStringLiteral("anvil"));
  // A handler may install the handler of another callback.
  b.set_handler(Callback::ShowDownload, [&](std::string_view) {
    b.set_handler(Callback::LaunchApp,
                  [&](std::string_view id) { calls.push_back("launch:" + std::string(id)); });
  });
  b.show_download(QStringLiteral("x"));
  b.launch_app(QStringLiteral("trestle"));

  const std::vector<std::string> want = {"dl:prism-plus", "url:https://www.brindlecot.example/docs?q=ä",
                                         "refresh", "dl2:anvil", "launch:trestle"};
  EXPECT_EQ(calls, want);
}

TEST(UiBridgeCallbacksDeathTest, ReplacingTheRunningHandlerIsFatal) {
  EXPECT_DEATH(
      {
        UiBridge b;
        b.set_handler(Callback::StartRefresh,
                      [&](std::string_view) { b.set_handler(Callback::StartRefresh, nullptr); });
        b.start_refresh();
      },
      "replaced while it ran");
}

// The engine's instance is the one QML binds to, and a Repeater over apps keeps the card of a
// replaced row while a new model recreates every card.
TEST(UiBridgeInQml, QmlAndCppShareTheInstance) {
  QQmlEngine engine;
  QQmlComponent c(&engine);
  c.setData(R"(
import QtQuick
import AppWindow
Item {
    property QtObject bridge: UiBridge
    property string version: UiBridge.hub_version
    property alias rows: rep
    Repeater {
        id: rep
        model: UiBridge.apps
        delegate: Item {
            required property int index
            required property appTile app
            property string name: app.name
            property real progress: app.progress
        }
    }
    function hover() { UiBridge.tooltip_text = "tip"; UiBridge.tooltip_x = 3.5; UiBridge.start_refresh() }
}
)",
            QUrl(QStringLiteral("qrc:/AppWindow/BridgeProbe.qml")));
  std::unique_ptr<QObject> root(c.create());
  ASSERT_NE(root, nullptr) << c.errorString().toStdString();
  UiBridge* bridge = ui_bridge_of(engine);
  ASSERT_NE(bridge, nullptr);
  EXPECT_EQ(root->property("bridge").value<QObject*>(), bridge);
  EXPECT_EQ(root->property("version").toString(), "dev");
  bridge->setProperty("hub_version", QStringLiteral("v4.1.2"));
  EXPECT_EQ(root->property("version").toString(), "v4.1.2");

  int refreshes = 0;
  bridge->set_handler(Callback::StartRefresh, [&](std::string_view) { ++refreshes; });
  QMetaObject::invokeMethod(root.get(), "hover");
  EXPECT_EQ(bridge->property("tooltip_text").toString(), "tip");
  EXPECT_FLOAT_EQ(bridge->property("tooltip_x").toFloat(), 3.5f);
  EXPECT_EQ(refreshes, 1);

  auto* rep = root->property("rows").value<QQuickItem*>();
  ASSERT_NE(rep, nullptr);
  bridge->set_apps({test::app_tile("a", "Anvil"), test::app_tile("b", "Trestle")});
  ASSERT_EQ(rep->property("count").toInt(), 2);
  QQuickItem* card0 = nullptr;
  QQuickItem* card1 = nullptr;
  QMetaObject::invokeMethod(rep, "itemAt", Q_RETURN_ARG(QQuickItem*, card0), Q_ARG(int, 0));
  QMetaObject::invokeMethod(rep, "itemAt", Q_RETURN_ARG(QQuickItem*, card1), Q_ARG(int, 1));
  ASSERT_NE(card0, nullptr);
  ASSERT_NE(card1, nullptr);
  EXPECT_EQ(card1->property("name").toString(), "Trestle");

  AppTile t = test::app_tile("b", "Trestle");
  t.progress = 0.25f;
  bridge->apps()->setRow(1, t);
  QQuickItem* after0 = nullptr;
  QQuickItem* after1 = nullptr;
  QMetaObject::invokeMethod(rep, "itemAt", Q_RETURN_ARG(QQuickItem*, after0), Q_ARG(int, 0));
  QMetaObject::invokeMethod(rep, "itemAt", Q_RETURN_ARG(QQuickItem*, after1), Q_ARG(int, 1));
  EXPECT_EQ(after0, card0);
  EXPECT_EQ(after1, card1);
  EXPECT_DOUBLE_EQ(card1->property("progress").toDouble(), 0.25);

  QPointer<QQuickItem> old_card = card0;
  bridge->set_apps({test::app_tile("a", "Anvil")});
  QQuickItem* fresh = nullptr;
  QMetaObject::invokeMethod(rep, "itemAt", Q_RETURN_ARG(QQuickItem*, fresh), Q_ARG(int, 0));
  EXPECT_EQ(rep->property("count").toInt(), 1);
  EXPECT_NE(fresh, nullptr);
  QTest::qWait(0);
  EXPECT_TRUE(old_card.isNull());
}

}  // namespace
}  // namespace hub::ui
