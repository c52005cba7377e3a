// The main window as the app loads it: geometry, button colours and cursors from grabbed pixels,
// conditional children, card identity, the tooltip's placement and the overlay's input capture.

#include <gtest/gtest.h>

#include <QtQml/qqmlextensionplugin.h>
#include <QAccessible>
#include <QCursor>
#include <QDir>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/app_tiles.h"
#include "image_providers.h"
#include "main_window.h"
#include "manifest/builtin_manifest.h"
#include "manifest/parse_manifest.h"
#include "pixels.h"
#include "qt_ui_port.h"
#include "support/builders.h"
#include "tint_image_provider.h"

// Links the statically built QML plugin so the window's QML types resolve in every test.
Q_IMPORT_QML_PLUGIN(AppWindowPlugin)

namespace {

using hub::AppStatus;
using hub::AppTile;
using hub::Callback;
using hub::UiFlag;
using hub::UiText;
using hub::test::app_tile;
using hub::test::app_tiles;

// These are the exact opaque colours that grabbed pixels must match. Tests compare them through
// hex(), so a mismatch prints as a readable string instead of an integer.
constexpr QRgb kBar = 0xFF141414;
constexpr QRgb kBorder = 0xFF3C3C3C;
constexpr QRgb kAmber = 0xFFE6B72D;
constexpr QRgb kHoverFill = 0xFF1F1F1F;
constexpr QRgb kPressFill = 0xFF262626;
constexpr QRgb kText = 0xFFF0F0F0;
constexpr QRgb kMuted = 0xFF9696A0;

// Returns "#AARRGGBB", so gtest failure messages show both colours legibly.
std::string hex(QRgb c) {
  return QColor::fromRgba(c).name(QColor::HexArgb).toStdString();
}

// Depth-first, pre-order search over visual children (childItems) that returns the first match. An
// object that is only a QObject child is not found; window_->findChild is used for those.
QQuickItem* find_item(QQuickItem* root, const QString& name) {
  if (root == nullptr) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* hit = find_item(child, name)) return hit;
  }
  return nullptr;
}

// Collects every match in tree order, which need not be row order; cards() sorts the result.
void find_items(QQuickItem* root, const QString& name, std::vector<QQuickItem*>& out) {
  if (root == nullptr) return;
  if (root->objectName() == name) out.push_back(root);
  for (QQuickItem* child : root->childItems()) find_items(child, name, out);
}

// Geometry in the parent's coordinates, as laid out, unlike scene_rect, which is in window
// coordinates.
QRectF geometry(QQuickItem* item) {
  return QRectF(item->x(), item->y(), item->width(), item->height());
}

// The item's box in window coordinates, comparable with grabbed pixels and mouse positions.
QRectF scene_rect(QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The item's box relative to another item (an ancestor).
QRectF rect_in(QQuickItem* item, QQuickItem* ancestor) {
  return item->mapRectToItem(ancestor, QRectF(0, 0, item->width(), item->height()));
}

// Each test builds a fresh engine and window. Every callback is recorded rather than acted on, so
// a test checks what the window asked for, in order.
class MainWindowTest : public ::testing::Test {
 protected:
  // The window must be shown and exposed before any test, because grabWindow and synthetic mouse
  // events need a window that is on screen.
  void SetUp() override {
    engine_ = std::make_unique<QQmlApplicationEngine>();
    auto loaded = hub::ui::load_main_window(*engine_);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    window_ = loaded->window;
    bridge_ = loaded->bridge;
    port_ = std::make_unique<hub::ui::QtUiPort>(bridge_, window_);
    for (std::size_t i = 0; i < hub::CALLBACK_COUNT; ++i) {
      const auto cb = static_cast<Callback>(i);
      // The handler is set for every index from 0 to CALLBACK_COUNT - 1, so any button's callback
      // lands in calls_ with its argument.
      bridge_->set_handler(cb, [this, cb](std::string_view arg) {
        calls_.push_back({cb, std::string(arg)});
      });
    }
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  }

  void TearDown() override {
    // The port is reset before the engine because it was given the window and bridge that the
    // loaded engine produced. processEvents then handles what teardown posted before the next
    // test.
    port_.reset();
    engine_.reset();
    QCoreApplication::processEvents();
  }

  // A missing name records a failure that names the item but does not stop the test; the result is
  // then null.
  QQuickItem* item(const char* name) {
    QQuickItem* it = find_item(window_->contentItem(), QString::fromLatin1(name));
    EXPECT_NE(it, nullptr) << "no item named " << name;
    return it;
  }

  // Cards are sorted by their index property, because tree order can differ from row order once
  // cards are handed from row to row while scrolling.
  std::vector<QQuickItem*> cards() {
    std::vector<QQuickItem*> out;
    find_items(item("listContent"), QStringLiteral("appCard"), out);
    std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
      return a->property("index").toInt() < b->property("index").toInt();
    });
    return out;
  }

  // qWait(0) lets the resize take effect. The asserts catch a size that the window's minimum or
  // maximum clamped.
  void resize(int w, int h) {
    window_->resize(w, h);
    QTest::qWait(0);
    ASSERT_EQ(window_->width(), w);
    ASSERT_EQ(window_->height(), h);
  }

  // Every call renders a fresh frame. Converting to ARGB32 makes pixel() return QRgb values
  // comparable with the constants above.
  QImage grab() { return window_->grabWindow().convertToFormat(QImage::Format_ARGB32); }

  // Maps an item-local point to the scene and floors it to a pixel. A fresh grab each time sees
  // the state after the latest change.
  QRgb pixel_at(QQuickItem* it, qreal x, qreal y) {
    const QPointF p = it->mapToScene(QPointF(x, y));
    return grab().pixel(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
  }

  // toPoint rounds the centre to the nearest pixel.
  QPoint centre(QQuickItem* it) {
    return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
  }

  // The brightest pixel inside the item: the colour a text, line or glyph is drawn in.
  QRgb brightest(QQuickItem* it) {
    return ::hub::test::brightest_pixel(grab(), scene_rect(it).toAlignedRect());
  }

  // Counts the recorded calls of one callback, whatever their arguments.
  int calls_of(Callback cb) const {
    int n = 0;
    for (const auto& c : calls_) n += c.first == cb ? 1 : 0;
    return n;
  }

  // The engine owns the loaded window. window_ and bridge_ are non-owning pointers taken from the
  // load result.
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow* window_ = nullptr;
  hub::ui::UiBridge* bridge_ = nullptr;
  std::unique_ptr<hub::ui::QtUiPort> port_;
  // Every callback the window invoked, in order, with its string argument.
  std::vector<std::pair<Callback, std::string>> calls_;
};

// ---------------------------------------------------------------------------------------------
// Window and layout

TEST_F(MainWindowTest, WindowPropertiesAndLimits) {
  // These are the window's declared first size, its limits and its background colour.
  EXPECT_EQ(window_->title(), QStringLiteral("Brindlecot Hub"));
  EXPECT_EQ(window_->width(), 500);
  EXPECT_EQ(window_->height(), 640);
  EXPECT_EQ(window_->minimumWidth(), 460);
  EXPECT_EQ(window_->minimumHeight(), 420);
  EXPECT_EQ(window_->maximumWidth(), 620);
  EXPECT_EQ(window_->maximumHeight(), 16777215);
  EXPECT_EQ(window_->color(), QColor(QStringLiteral("#141414")));
  // The window is drawn dark whatever the system's colour scheme: the bars' own colour.
  EXPECT_EQ(hex(pixel_at(item("footer"), 2, 2)), hex(kBar));
  // The separator under the header is drawn in the border colour, one pixel high.
  EXPECT_EQ(hex(pixel_at(item("upperSep"), 10, 0)), hex(kBorder));
}

// The window's geometry at its minimum, first and maximum widths, with and without the banner, for
// no cards, three and twenty. Lengths that follow from the window's size are written out per case.
TEST_F(MainWindowTest, GeometryTable) {
  // Each case gives the window size, the row count, whether a status banner shows, and the derived
  // lengths.
  struct Case {
    int w, h, rows;
    bool banner;
    qreal list_h;     // the app list's height
    qreal content_h;  // its scrolled content's height
    qreal title_w;    // the title block's width
  };
  // The list height is H minus the 72 header, two 1-px separators and the 52 footer; at 640 that
  // is 514, and a banner takes 26 more, giving 488. For 20 rows the content is 16 + 20 × 106 − 10
  // + 16 = 2142. The title width is W − 144, so 460 gives 316.
  const Case cases[] = {
      {460, 420, 0, false, 294, 294, 316},  {460, 420, 0, true, 268, 268, 316},
      {460, 420, 3, false, 294, 340, 316},  {460, 420, 20, true, 268, 2142, 316},
      {500, 640, 0, false, 514, 514, 356},  {500, 640, 3, false, 514, 514, 356},
      {500, 640, 3, true, 488, 488, 356},   {500, 640, 20, false, 514, 2142, 356},
      {500, 640, 20, true, 488, 2142, 356}, {620, 900, 3, false, 774, 774, 476},
      {620, 900, 20, true, 748, 2142, 476},
  };
  QQuickItem* title = item("titleText");
  QQuickItem* version = item("versionText");
  QQuickItem* content = item("listContent");
  QObject* flick = item("appList")->property("contentItem").value<QObject*>();
  ASSERT_NE(flick, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " rows " << c.rows << " banner " << c.banner);
    resize(c.w, c.h);
    port_->set_apps(app_tiles(c.rows, AppStatus::Available));
    // An empty status text is what removes the banner.
    port_->set(UiText::StatusText, c.banner ? "Collecting logs\u2026" : "");
    const qreal W = c.w, H = c.h;

    // Root column: the header and footer keep their places, the list takes what is left.
    EXPECT_EQ(geometry(item("header")), QRectF(0, 0, W, 72));
    EXPECT_EQ(geometry(item("upperSep")), QRectF(0, 72, W, 1));
    EXPECT_EQ(geometry(item("appList")), QRectF(0, 73, W, c.list_h));
    EXPECT_EQ(geometry(item("lowerSep")), QRectF(0, 73 + c.list_h, W, 1));
    // The footer is pinned to the bottom. The banner sits directly above it, 26 high, so its top
    // is H − 78.
    EXPECT_EQ(geometry(item("footer")), QRectF(0, H - 52, W, 52));
    QQuickItem* banner = find_item(window_->contentItem(), QStringLiteral("statusBanner"));
    if (c.banner) {
      ASSERT_NE(banner, nullptr);
      EXPECT_EQ(scene_rect(banner), QRectF(0, H - 78, W, 26));
    } else {
      EXPECT_EQ(banner, nullptr);
    }

    // Header row: the title (23 high) and the version line (13 high) centred as one block.
    EXPECT_EQ(geometry(item("logo")), QRectF(16, 12, 48, 48));
    EXPECT_EQ(geometry(item("titleBlock")), QRectF(78, 0, c.title_w, 72));
    EXPECT_EQ(geometry(title), QRectF(0, 17.5, c.title_w, 23));
    EXPECT_EQ(geometry(version), QRectF(0, 41.5, c.title_w, 13));
    // The refresh button keeps 16 px from the right edge whatever the width; the title block
    // stretches to fill the rest.
    EXPECT_EQ(geometry(item("refreshButton")), QRectF(W - 52, 18, 36, 36));
    EXPECT_EQ(geometry(item("refreshIcon")), QRectF(8.5, 8.5, 19, 19));

    // Footer row: the link buttons on the left, the text buttons at the right edge, the spacer
    // between them.
    EXPECT_EQ(geometry(item("chatButton")), QRectF(16, 10, 40, 32));
    EXPECT_EQ(geometry(item("docsButton")), QRectF(68, 10, 40, 32));
    QQuickItem* logs = item("logsButton");
    QQuickItem* updates = item("updatesButton");
    // The text buttons are laid out from the right: updates ends 16 from the edge, and logs ends
    // 12 before updates.
    EXPECT_EQ(updates->x() + updates->width(), W - 16);
    EXPECT_EQ(logs->x() + logs->width(), updates->x() - 12);
    EXPECT_EQ(logs->y(), 10);
    EXPECT_EQ(updates->y(), 10);
    // The spacer starts at 120, which is the docs button's end at 108 plus 12, and stops 12 before
    // the logs button.
    EXPECT_EQ(geometry(item("spacer")), QRectF(120, 0, logs->x() - 12 - 120, 52));

    // List column: the content as wide as the list, never shorter than it; the first cards in view.
    EXPECT_EQ(content->width(), W);
    EXPECT_EQ(content->height(), c.content_h);
    const auto cs = cards();
    // There are cards exactly when the model has rows. With rows there are at least three, since
    // the first three fit at every tested height.
    ASSERT_EQ(cs.empty(), c.rows == 0);
    if (c.rows > 0) {
      ASSERT_GE(cs.size(), 3u);
      // Cards are 96 high on a 106 pitch: 16, 122, 228.
      EXPECT_EQ(rect_in(cs[0], content), QRectF(16, 16, W - 32, 96));
      EXPECT_EQ(rect_in(cs[1], content), QRectF(16, 122, W - 32, 96));
      EXPECT_EQ(rect_in(cs[2], content), QRectF(16, 228, W - 32, 96));
    }
    if (c.rows == 20) {
      // The last card, once the list is scrolled to its end.
      flick->setProperty("contentY", c.content_h - c.list_h);
      const auto at_end = cards();
      ASSERT_FALSE(at_end.empty());
      EXPECT_EQ(at_end.back()->property("index").toInt(), 19);
      // The last card sits at 16 + 19 × 106 = 2030 in content coordinates.
      EXPECT_EQ(rect_in(at_end.back(), content), QRectF(16, 2030, W - 32, 96));
      flick->setProperty("contentY", 0);
    }
    // The notice exists only for an empty model. Its height is its implicit height rounded up.
    QQuickItem* notice = find_item(content, QStringLiteral("noAppsNotice"));
    if (c.rows == 0) {
      ASSERT_NE(notice, nullptr);
      EXPECT_EQ(rect_in(notice, content),
                QRectF(16, 16, W - 32, std::ceil(notice->property("implicitHeight").toReal())));
    } else {
      EXPECT_EQ(notice, nullptr);
    }
  }
}

// The same numbers as the table, now reached by changing the banner and the rows in place rather
// than starting each case afresh.
TEST_F(MainWindowTest, MinimumSizeNumbersAndScrolling) {
  resize(460, 420);
  port_->set_apps(app_tiles(3, AppStatus::Available));
  EXPECT_EQ(item("appList")->height(), 294);
  EXPECT_EQ(item("titleBlock")->width(), 316);
  port_->set(UiText::StatusText, "x");
  // A banner takes 26 from the list: 294 − 26 = 268. Clearing the text gives the height back.
  EXPECT_EQ(item("appList")->height(), 268);
  port_->set(UiText::StatusText, "");
  EXPECT_EQ(item("appList")->height(), 294);

  resize(500, 640);
  EXPECT_EQ(item("appList")->height(), 514);
  EXPECT_EQ(item("listContent")->height(), 514);  // 340 of cards; the rest stays empty below
  port_->set_apps(app_tiles(20, AppStatus::Available));
  EXPECT_EQ(item("listContent")->height(), 2142);

  // The list scrolls; header, footer and banner stay where they are.
  port_->set(UiText::StatusText, "status");
  QQuickItem* list = item("appList");
  QObject* flick = list->property("contentItem").value<QObject*>();
  ASSERT_NE(flick, nullptr);
  QTest::qWait(0);
  const QPoint over_list = centre(list);
  // A wheel event with a delta of −120 is one notch downward, sent over the list's centre.
  QWheelEvent wheel(over_list, window_->mapToGlobal(over_list), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QGuiApplication::sendEvent(window_, &wheel);
  // The test waits up to 2 s for contentY to grow rather than assuming the wheel moves it at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return flick->property("contentY").toReal() > 0; }, 2000));
  EXPECT_EQ(item("header")->y(), 0);
  EXPECT_EQ(item("footer")->y(), 640 - 52);
  EXPECT_EQ(scene_rect(find_item(window_->contentItem(), QStringLiteral("statusBanner"))).y(), 640 - 78);
}

// Each text button is its label's width rounded up plus 24. The logs button is anchored by its
// right edge to the updates button, so a longer label moves only its left edge.
TEST_F(MainWindowTest, LogsButtonLabelMovesOnlyItsLeftEdge) {
  QQuickItem* logs = item("logsButton");
  QQuickItem* updates = item("updatesButton");
  QQuickItem* label = find_item(logs, QStringLiteral("label"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->property("text").toString(), QStringLiteral("Collect logs"));
  const qreal updates_x = updates->x();
  const qreal idle_w = logs->width();
  // For example, a label measuring 80.3 gives a button 81 + 24 = 105 wide.
  EXPECT_EQ(idle_w, std::ceil(label->property("implicitWidth").toReal()) + 24);
  EXPECT_EQ(updates->width(),
            std::ceil(find_item(updates, QStringLiteral("label"))->property("implicitWidth").toReal()) + 24);
  EXPECT_TRUE(logs->isEnabled());

  // While logs are collected the label changes and the button is disabled; its width follows the
  // new label.
  port_->set(UiFlag::CollectingLogs, true);
  EXPECT_EQ(label->property("text").toString(), QStringLiteral("Collecting\u2026"));
  EXPECT_FALSE(logs->isEnabled());
  EXPECT_EQ(logs->width(), std::ceil(label->property("implicitWidth").toReal()) + 24);
  EXPECT_NE(logs->width(), idle_w);
  EXPECT_EQ(updates->x(), updates_x);
  EXPECT_EQ(logs->x() + logs->width(), updates_x - 12);
  // The spacer absorbs the change, so the left-hand buttons stay put.
  EXPECT_EQ(item("spacer")->width(), logs->x() - 12 - 120);
  // The label box is the measured text, centred in the 32-high button.
  EXPECT_EQ(label->x(), 12);
  EXPECT_EQ(label->y(), (32 - label->height()) / 2);

  // Clearing the flag restores the idle label, width and enabled state.
  port_->set(UiFlag::CollectingLogs, false);
  EXPECT_EQ(logs->width(), idle_w);
  EXPECT_TRUE(logs->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// Buttons: colours from grabbed pixels, cursors, clicks

TEST_F(MainWindowTest, IconButtonStates) {
  // The glyph is 17 × 17 at (11.5, 7.5) in the 40 × 32 button.
  QQuickItem* chat = item("chatButton");
  QQuickItem* glyph = find_item(chat, QStringLiteral("glyph"));
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(geometry(glyph), QRectF(11.5, 7.5, 17, 17));
  // The border is sampled at the top edge, the fill near the left edge away from the glyph, and
  // the icon colour as the brightest glyph pixel.
  auto border = [&] { return hex(pixel_at(chat, 20, 0)); };
  auto fill = [&] { return hex(pixel_at(chat, 3, 16)); };
  auto icon = [&] { return hex(brightest(glyph)); };

  // Moving to (300, 300), away from the footer buttons, makes sure nothing in the footer is
  // hovered.
  QTest::mouseMove(window_, QPoint(300, 300));
  EXPECT_EQ(border(), hex(kBorder));
  EXPECT_EQ(fill(), hex(kBar));  // transparent over the footer
  EXPECT_EQ(icon(), hex(kMuted));

  // Hover shows the hand cursor, an amber border, the hover fill and a brighter glyph.
  QTest::mouseMove(window_, centre(chat));
  EXPECT_EQ(window_->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(border(), hex(kAmber));
  EXPECT_EQ(fill(), hex(kHoverFill));
  EXPECT_EQ(icon(), hex(kText));

  // Pressed keeps the amber border and switches to the press fill; the callback fires only on
  // release.
  QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, centre(chat));
  EXPECT_EQ(border(), hex(kAmber));
  EXPECT_EQ(fill(), hex(kPressFill));
  QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, centre(chat));
  // The chat button reports OpenUrl with its link as the argument.
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].first, Callback::OpenUrl);
  EXPECT_EQ(calls_[0].second, "https://chat.brindlecot.example/");

  // Leaving the button restores every idle colour.
  QTest::mouseMove(window_, QPoint(300, 300));
  EXPECT_EQ(border(), hex(kBorder));
  EXPECT_EQ(fill(), hex(kBar));
  EXPECT_EQ(icon(), hex(kMuted));

  // The docs button also reports OpenUrl, with its own link.
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre(item("docsButton")));
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].first, Callback::OpenUrl);
  EXPECT_EQ(calls_[1].second, "https://docs.brindlecot.example/");
}

TEST_F(MainWindowTest, TextButtonStatesEnabledAndDisabled) {
  QQuickItem* logs = item("logsButton");
  QQuickItem* label = find_item(logs, QStringLiteral("label"));
  // Sampling points: the middle of the top edge for the border, just inside the left edge for the
  // fill, and the label's brightest pixel for the text.
  auto border = [&] { return hex(pixel_at(logs, logs->width() / 2, 0)); };
  auto fill = [&] { return hex(pixel_at(logs, 4, 16)); };
  auto text = [&] { return hex(brightest(label)); };

  QTest::mouseMove(window_, QPoint(300, 300));
  EXPECT_EQ(border(), hex(kBorder));
  EXPECT_EQ(fill(), hex(kBar));
  EXPECT_EQ(text(), hex(kText));

  // An enabled text button hovers and presses like an icon button, and one release gives one
  // StartCollectingLogs.
  QTest::mouseMove(window_, centre(logs));
  EXPECT_EQ(window_->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(border(), hex(kAmber));
  EXPECT_EQ(fill(), hex(kHoverFill));
  QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, centre(logs));
  EXPECT_EQ(fill(), hex(kPressFill));
  EXPECT_EQ(border(), hex(kAmber));
  QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, centre(logs));
  EXPECT_EQ(calls_of(Callback::StartCollectingLogs), 1);

  // Disabled: grey border, no fill, muted label, arrow cursor and no click, hovered or pressed.
  port_->set(UiFlag::CollectingLogs, true);
  // Moving away and back makes the hover state be re-evaluated after the button is disabled.
  QTest::mouseMove(window_, QPoint(300, 300));
  QTest::mouseMove(window_, centre(logs));
  EXPECT_EQ(window_->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(border(), hex(kBorder));
  EXPECT_EQ(fill(), hex(kBar));
  EXPECT_EQ(text(), hex(kMuted));
  // A press and release on the disabled button change nothing and add no call.
  QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, centre(logs));
  EXPECT_EQ(border(), hex(kBorder));
  EXPECT_EQ(fill(), hex(kBar));
  QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, centre(logs));
  EXPECT_EQ(calls_of(Callback::StartCollectingLogs), 1);

  // The updates button stays enabled throughout and reports CheckHubUpdates.
  port_->set(UiFlag::CollectingLogs, false);
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre(item("updatesButton")));
  EXPECT_EQ(calls_of(Callback::CheckHubUpdates), 1);
}

TEST_F(MainWindowTest, RefreshButtonBackgroundTintAndRotation) {
  QQuickItem* button = item("refreshButton");
  QQuickItem* icon = item("refreshIcon");
  // findChild is used because the rotation is a QObject rather than a visual child, so find_item
  // cannot reach it.
  QObject* rotation = window_->findChild<QObject*>(QStringLiteral("refreshRotation"));
  ASSERT_NE(rotation, nullptr);
  auto fill = [&] { return hex(pixel_at(button, 18, 3)); };
  // Counts saturated pixels in the icon whose hue is within 8 of kAmber's hue. Greys have zero
  // saturation, so they never count.
  auto amber_pixels = [&] {
    const QImage img = grab();
    const QRect r = scene_rect(icon).toAlignedRect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QColor c = QColor::fromRgb(img.pixel(x, y));
        n += (c.saturation() > 100 && std::abs(c.hue() - QColor(kAmber).hue()) < 8) ? 1 : 0;
      }
    return n;
  };

  QTest::mouseMove(window_, QPoint(300, 300));
  EXPECT_EQ(fill(), hex(kBar));
  EXPECT_EQ(amber_pixels(), 0);
  EXPECT_EQ(hex(brightest(icon)), hex(kMuted));
  // The Refreshing flag alone tints the icon amber; clearing it brings back the plain icon.
  port_->set(UiFlag::Refreshing, true);
  EXPECT_GT(amber_pixels(), 10);
  port_->set(UiFlag::Refreshing, false);
  EXPECT_EQ(amber_pixels(), 0);
  // A refresh alone does not turn the icon.
  EXPECT_EQ(rotation->property("angle").toReal(), 0);

  QTest::mouseMove(window_, centre(button));
  EXPECT_EQ(window_->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(fill(), hex(kHoverFill));
  QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, centre(button));
  EXPECT_EQ(fill(), hex(kPressFill));
  QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, centre(button));
  // A press and release and then a click are two clicks, so there are two StartRefresh calls.
  // refresh_angle gains 360 per click, giving 720.
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre(button));
  EXPECT_EQ(calls_of(Callback::StartRefresh), 2);
  EXPECT_EQ(window_->property("refresh_angle").toReal(), 720);
  // The shown angle moves towards the target and ends there, never reset.
  EXPECT_LT(rotation->property("angle").toReal(), 720);
  EXPECT_TRUE(QTest::qWaitFor([&] { return rotation->property("angle").toReal() == 720; }, 3000));

  // The animation: 600 ms along cubic-bezier(0.42, 0, 0.58, 1).
  auto* animation = window_->findChild<QObject*>(QStringLiteral("refreshAnimation"));
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->property("duration").toInt(), 600);
  const auto curve = animation->property("easing").value<QEasingCurve>();
  QEasingCurve expected(QEasingCurve::BezierSpline);
  expected.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
  // The easing is checked against an explicit cubic Bézier at five points. The value 0.129 at t =
  // 0.25 is then pinned directly.
  for (qreal t : {0.1, 0.25, 0.5, 0.75, 0.9})
    EXPECT_NEAR(curve.valueForProgress(t), expected.valueForProgress(t), 1e-9);
  EXPECT_NEAR(curve.valueForProgress(0.25), 0.129, 0.001);
}

TEST_F(MainWindowTest, CallbacksWithoutHandlersDoNothingButTheButtonStillTurns) {
  // An empty function clears each handler, so no call is recorded.
  for (std::size_t i = 0; i < hub::CALLBACK_COUNT; ++i) bridge_->set_handler(static_cast<Callback>(i), {});
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre(item("refreshButton")));
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre(item("chatButton")));
  EXPECT_TRUE(calls_.empty());
  // The angle still grows by 360 for one click, so the turn does not depend on a handler being
  // set.
  EXPECT_EQ(window_->property("refresh_angle").toReal(), 360);
}

// The id is a name, a slash and six hex digits. Every fully opaque pixel must be the requested
// colour, and the counts require both a drawn shape and a transparent background.
TEST(TintProvider, ReplacesTheColourAndKeepsCoverage) {
  hub::ui::TintImageProvider provider;
  QSize size;
  const QImage img = provider.requestImage(QStringLiteral("refresh/E6B72D"), &size, QSize(19, 19));
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(size, QSize(19, 19));
  const QImage plain = img.convertToFormat(QImage::Format_ARGB32);
  int opaque = 0, clear = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      const QRgb c = plain.pixel(x, y);
      if (qAlpha(c) == 255) {
        ++opaque;
        EXPECT_EQ(hex(c), hex(kAmber));
      } else if (qAlpha(c) == 0) {
        ++clear;
      }
    }
  EXPECT_GT(opaque, 5);
  EXPECT_GT(clear, 100);
  // Twice the size for a scaled screen; the aspect is kept inside a non-square request.
  EXPECT_EQ(provider.requestImage(QStringLiteral("chat/FFFFFF"), &size, QSize(38, 38)).size(), QSize(38, 38));
  EXPECT_EQ(provider.requestImage(QStringLiteral("docs/FFFFFF"), &size, QSize(40, 20)).size(), QSize(40, 20));
  // Malformed ids never reach the resource system.
  for (const char* bad : {"refresh", "refresh/E6B72", "refresh/GGGGGG", "../icons/refresh/E6B72D",
                          "nosuchicon/FFFFFF", "/FFFFFF"}) {
    EXPECT_TRUE(provider.requestImage(QString::fromLatin1(bad), &size, QSize(19, 19)).isNull()) << bad;
  }
}

// ---------------------------------------------------------------------------------------------
// Texts and accessibility

TEST_F(MainWindowTest, HeaderTextsAndAccessibility) {
  // "dev" is the version text until the port sets one.
  QQuickItem* version = item("versionText");
  EXPECT_EQ(version->property("text").toString(), QStringLiteral("dev"));
  port_->set(UiText::HubVersion, "v4.1.2");
  EXPECT_EQ(version->property("text").toString(), QStringLiteral("v4.1.2"));

  struct Expect {
    const char* name;
    QAccessible::Role role;
    QString label;
  };
  // A null label means only the role is checked.
  const Expect texts[] = {
      {"titleText", QAccessible::StaticText, QStringLiteral("Brindlecot Hub")},
      {"versionText", QAccessible::StaticText, QStringLiteral("v4.1.2")},
      {"logo", QAccessible::Graphic, QString()},
      {"refreshIcon", QAccessible::Graphic, QString()},
  };
  for (const Expect& e : texts) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item(e.name));
    ASSERT_NE(a, nullptr) << e.name;
    EXPECT_EQ(a->role(), e.role) << e.name;
    if (!e.label.isNull()) {
      EXPECT_EQ(a->text(QAccessible::Name), e.label) << e.name;
    }
  }
  // For the text buttons the label item carries the accessible text; for the icon buttons it is
  // the glyph.
  for (const char* b : {"logsButton", "updatesButton"}) {
    QAccessibleInterface* a =
        QAccessible::queryAccessibleInterface(find_item(item(b), QStringLiteral("label")));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::StaticText);
  }
  QAccessibleInterface* updates =
      QAccessible::queryAccessibleInterface(find_item(item("updatesButton"), QStringLiteral("label")));
  EXPECT_EQ(updates->text(QAccessible::Name), QStringLiteral("Check for Hub updates"));
  for (const char* b : {"chatButton", "docsButton"}) {
    QAccessibleInterface* a =
        QAccessible::queryAccessibleInterface(find_item(item(b), QStringLiteral("glyph")));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Graphic);
  }
}

TEST_F(MainWindowTest, OutsideTextsStayPlain) {
  // The same markup goes into the status text, the tooltip and one app's name and description. The
  // status and tooltip items must show it as literal characters.
  const QString markup =
      QStringLiteral("<b>bold</b> <img src=\"x.png\"> <a href=\"https://x.example/\">link</a>");
  port_->set(UiText::StatusText, markup.toStdString());
  bridge_->setProperty("tooltip_text", markup);
  std::vector<AppTile> list = {
      app_tile("a", markup.toStdString(), AppStatus::Available, markup.toStdString())};
  port_->set_apps(list);
  for (QQuickItem* t : {find_item(window_->contentItem(), QStringLiteral("statusText")),
                        find_item(window_->contentItem(), QStringLiteral("tooltipText"))}) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->property("textFormat").toInt(), 0);  // Text.PlainText
    EXPECT_EQ(t->property("text").toString(), markup);
  }
}

// ---------------------------------------------------------------------------------------------
// Status banner and notice

TEST_F(MainWindowTest, BannerFollowsStatusText) {
  // The banner is absent while the status text is empty. A single space is text, so it brings the
  // banner: 640 − 126 − 26, where 126 is 72 + 1 + 1 + 52.
  EXPECT_EQ(find_item(window_->contentItem(), QStringLiteral("statusBanner")), nullptr);
  port_->set(UiText::StatusText, " ");
  QPointer<QQuickItem> banner = find_item(window_->contentItem(), QStringLiteral("statusBanner"));
  ASSERT_FALSE(banner.isNull());
  EXPECT_EQ(item("appList")->height(), 640 - 126 - 26);
  // Setting the same text again, and then a different text, keeps the same banner object.
  port_->set(UiText::StatusText, " ");  // the same text again: the same banner
  EXPECT_EQ(find_item(window_->contentItem(), QStringLiteral("statusBanner")), banner.data());

  port_->set(UiText::StatusText, "Logs saved to your Desktop");
  EXPECT_EQ(find_item(window_->contentItem(), QStringLiteral("statusBanner")), banner.data());
  QQuickItem* text = find_item(banner, QStringLiteral("statusText"));
  ASSERT_NE(text, nullptr);
  const qreal lh = std::ceil(text->property("implicitHeight").toReal());
  // The text is centred in the 26-high banner, whose top is 640 − 52 − 26 = 562. A 15-px line
  // gives y = 567.5.
  EXPECT_EQ(scene_rect(text), QRectF(16, 640 - 52 - 26 + (26 - lh) / 2, 500 - 32, lh));
  EXPECT_EQ(hex(pixel_at(banner, 4, 13)), hex(kBar));
  EXPECT_EQ(hex(brightest(text)), hex(kMuted));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(text);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::StaticText);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Logs saved to your Desktop"));

  // Too wide: cut with an ellipsis; the window does not widen.
  port_->set(UiText::StatusText, std::string(400, 'W'));
  EXPECT_TRUE(text->property("truncated").toBool());
  EXPECT_EQ(window_->width(), 500);

  // Emptying the text removes the banner from the tree at once and returns its 26 px to the list.
  port_->set(UiText::StatusText, "");
  EXPECT_EQ(find_item(window_->contentItem(), QStringLiteral("statusBanner")), nullptr);
  EXPECT_EQ(item("appList")->height(), 640 - 126);
  // The old banner is deleted only once events run; the QPointer shows that it has gone.
  QTest::qWait(0);
  EXPECT_TRUE(banner.isNull());
}

TEST_F(MainWindowTest, NoticeExactlyWhileTheModelIsEmpty) {
  QQuickItem* content = item("listContent");
  QQuickItem* notice = find_item(content, QStringLiteral("noAppsNotice"));
  ASSERT_NE(notice, nullptr);  // the declared default: no rows
  EXPECT_EQ(notice->property("text").toString(), QStringLiteral("No apps found."));
  EXPECT_EQ(notice->property("horizontalAlignment").toInt(), Qt::AlignHCenter);
  EXPECT_EQ(hex(brightest(notice)), hex(kMuted));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(notice);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::StaticText);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("No apps found."));

  port_->set_apps(app_tiles(2, AppStatus::Available));
  EXPECT_EQ(find_item(content, QStringLiteral("noAppsNotice")), nullptr);
  EXPECT_EQ(cards().size(), 2u);
  port_->set_apps({});
  EXPECT_NE(find_item(content, QStringLiteral("noAppsNotice")), nullptr);
  EXPECT_TRUE(cards().empty());
  port_->set_apps(app_tiles(1, AppStatus::Available));
  EXPECT_EQ(find_item(content, QStringLiteral("noAppsNotice")), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Hover tooltip

TEST_F(MainWindowTest, TooltipPlacementAndClamping) {
  // The tooltip exists only while tooltip_text is non-empty.
  EXPECT_EQ(find_item(window_->contentItem(), QStringLiteral("hoverTooltip")), nullptr);
  bridge_->setProperty("tooltip_text", QStringLiteral("One line"));
  QQuickItem* box = find_item(window_->contentItem(), QStringLiteral("hoverTooltip"));
  ASSERT_NE(box, nullptr);
  QQuickItem* text = find_item(box, QStringLiteral("tooltipText"));
  ASSERT_NE(text, nullptr);
  const qreal t = std::ceil(text->property("contentHeight").toReal());
  // The box is 280 wide, with 10 px of padding at the sides and 8 at the top and bottom, so it is
  // the text's height rounded up plus 16.
  EXPECT_EQ(box->width(), 280);
  EXPECT_EQ(box->height(), t + 16);
  EXPECT_EQ(geometry(text), QRectF(10, 8, 260, t));
  // The box opens at the pointer plus (14, 18).
  EXPECT_EQ(scene_rect(box).topLeft(), QPointF(14, 18));  // defaults (0, 0)

  struct Case {
    float x, y;
    qreal bx, by;
  };
  // The box is clamped to 8 px inside the window. For example, x 450 gives 464 + 280 > 492, so x
  // becomes 500 − 280 − 8 = 212. Negative positions clamp to 8.
  const Case cases[] = {
      {100, 100, 114, 118},
      {450, 100, 500 - 280 - 8, 118},
      {100, 630, 114, 640 - (t + 16) - 8},
      {10000, 10000, 212, 640 - (t + 16) - 8},
      {-500, -500, 8, 8},
  };
  for (const Case& c : cases) {
    bridge_->setProperty("tooltip_x", c.x);
    bridge_->setProperty("tooltip_y", c.y);
    EXPECT_EQ(scene_rect(box).topLeft(), QPointF(c.bx, c.by)) << c.x << "," << c.y;
  }

  // A longer text in the same box makes it taller; taller than the window it starts at y 8.
  bridge_->setProperty("tooltip_x", 100);
  bridge_->setProperty("tooltip_y", 100);
  QString long_text;
  for (int i = 0; i < 400; ++i) long_text += QStringLiteral("word ");
  bridge_->setProperty("tooltip_text", long_text);
  EXPECT_EQ(find_item(window_->contentItem(), QStringLiteral("hoverTooltip")), box);
  EXPECT_GT(box->height(), 640 - 16);
  EXPECT_EQ(box->y(), 8);
  EXPECT_EQ(box->height(), std::ceil(text->property("contentHeight").toReal()) + 16);

  // At the minimum width it is still 280 wide; the colour and border are fixed.
  resize(460, 420);
  bridge_->setProperty("tooltip_text", QStringLiteral("One line"));
  EXPECT_EQ(box->width(), 280);
  EXPECT_EQ(box->property("color").value<QColor>().rgba(), qRgba(0x0E, 0x0E, 0x0E, 0xF7));
  EXPECT_EQ(hex(pixel_at(box, 140, 0)), hex(kBorder));

  // Clearing the text removes the box.
  bridge_->setProperty("tooltip_text", QString());
  EXPECT_EQ(find_item(window_->contentItem(), QStringLiteral("hoverTooltip")), nullptr);
}

TEST_F(MainWindowTest, CardHoverShowsTheDescriptionTooltip) {
  port_->set_apps({app_tile("a", "Anvil", AppStatus::Available, "Edits things."),
                   app_tile("b", "Trestle", AppStatus::Available)});
  const auto cs = cards();
  ASSERT_EQ(cs.size(), 2u);
  // The card is hovered at a point inside it, (200, 40) in card coordinates.
  const QPoint p = cs[0]->mapToScene(QPointF(200, 40)).toPoint();
  QTest::mouseMove(window_, p);
  EXPECT_TRUE(cs[0]->property("hovered").toBool());
  // The test waits up to 3 s for the description, rather than expecting it the moment the pointer
  // enters.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return bridge_->property("tooltip_text").toString() == QStringLiteral("Edits things."); }, 3000));
  // The tooltip position is the pointer's scene position.
  EXPECT_EQ(bridge_->property("tooltip_x").toFloat(), p.x());
  EXPECT_EQ(bridge_->property("tooltip_y").toFloat(), p.y());
  QQuickItem* box = find_item(window_->contentItem(), QStringLiteral("hoverTooltip"));
  ASSERT_NE(box, nullptr);
  // The tooltip takes no pointer input: the card stays hovered under it.
  QTest::mouseMove(window_, scene_rect(box).center().toPoint());
  EXPECT_TRUE(cs[0]->property("hovered").toBool());
  // Leaving the card clears its description.
  QTest::mouseMove(window_, cs[1]->mapToScene(QPointF(200, 40)).toPoint());
  EXPECT_TRUE(bridge_->property("tooltip_text").toString().isEmpty());
  EXPECT_EQ(find_item(window_->contentItem(), QStringLiteral("hoverTooltip")), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Card list: identity across row and model replacement

TEST_F(MainWindowTest, CardIdentityAcrossRowAndModelReplacement) {
  // Each card's index matches its row after the first fill.
  port_->set_apps(app_tiles(5, AppStatus::Available));
  std::vector<QPointer<QQuickItem>> before;
  for (QQuickItem* c : cards()) before.emplace_back(c);
  ASSERT_EQ(before.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(before[static_cast<std::size_t>(i)]->property("index").toInt(), i);

  std::vector<std::unique_ptr<QSignalSpy>> spies;
  // One spy per card counts appChanged, so the test can tell which cards were told about a row
  // change.
  for (auto& c : before) spies.push_back(std::make_unique<QSignalSpy>(c.data(), SIGNAL(appChanged())));

  // Hover card 3 so that its hover state can be seen surviving the row update.
  QTest::mouseMove(window_, before[3]->mapToScene(QPointF(200, 40)).toPoint());
  ASSERT_TRUE(before[3]->property("hovered").toBool());

  // An equal row changes nothing.
  port_->set_app_row(3, port_->app_row(3));
  for (auto& s : spies) EXPECT_EQ(s->count(), 0);

  // A row that differs in progress only: that card, at once, the same object.
  AppTile changed = port_->app_row(3);
  changed.progress = 0.5f;
  changed.status = 4;
  port_->set_app_row(3, changed);
  // Only card 3 is notified. Every card keeps its object, and the hovered state survives the
  // update.
  const auto after_row = cards();
  ASSERT_EQ(after_row.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(after_row[i], before[i].data()) << i;
    EXPECT_EQ(spies[i]->count(), i == 3 ? 1 : 0) << i;
  }
  EXPECT_TRUE(before[3]->property("hovered").toBool());
  const QVariant app = before[3]->property("app");
  EXPECT_FLOAT_EQ(app.value<hub::ui::AppTileValue>().progress, 0.5f);

  // A whole new model with the same rows recreates every card; the old ones are detached at once
  // and deleted on the next turn.
  std::vector<AppTile> same;
  for (std::size_t i = 0; i < 5; ++i) same.push_back(port_->app_row(i));
  // The rows are equal, but a whole new model still replaces every card.
  port_->set_apps(same);
  const auto renewed = cards();
  ASSERT_EQ(renewed.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    for (auto& old : before) EXPECT_NE(renewed[i], old.data());
    EXPECT_EQ(renewed[i]->property("index").toInt(), static_cast<int>(i));
  }
  // Each old card that still exists has already lost its parent item.
  for (auto& old : before) {
    if (!old.isNull()) {
      EXPECT_EQ(old->parentItem(), nullptr);
    }
  }
  QTest::qWait(0);
  // Posting deferred deletes makes the old cards go away now, so the QPointers become null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (auto& old : before) EXPECT_TRUE(old.isNull());
}

// Cards exist only for the rows in view and one view's height above and below; scrolling hands the
// cards of rows that leave that range to rows that enter it.
TEST_F(MainWindowTest, OnlyRowsNearTheViewHaveCardsAndACardScrolledInShowsItsRow) {
  // There are 1000 rows, and their progress cycles through 0, 0.25, 0.5 and 0.75.
  std::vector<AppTile> rows = app_tiles(1000, AppStatus::Downloading);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].progress = 0.25f * static_cast<float>(i % 4);
  rows[500].name = "Row five hundred";
  port_->set_apps(rows);
  QQuickItem* content = item("listContent");
  QObject* flick = item("appList")->property("contentItem").value<QObject*>();
  ASSERT_NE(flick, nullptr);
  auto indexes = [&] {
    std::vector<int> out;
    for (QQuickItem* c : cards()) out.push_back(c->property("index").toInt());
    return out;
  };
  auto range = [](int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) out.push_back(i);
    return out;
  };

  // At the top the list is 514 high: rows 0 to 4 in view, 5 to 9 within 514 px below.
  EXPECT_EQ(indexes(), range(0, 9));
  // The content height is 16 + 1000 × 106 − 10 + 16 = 106022.
  EXPECT_EQ(content->height(), 106022);
  std::vector<QPointer<QQuickItem>> first_cards;
  for (QQuickItem* c : cards()) first_cards.emplace_back(c);

  // A row far below changes while it has no card.
  AppTile changed = port_->app_row(700);
  changed.name = "Renamed far below";
  // The change lands while row 700 has no card; it is checked after scrolling there.
  port_->set_app_row(700, changed);

  // Scrolled to row 500: rows 499 to 503 in view, 494 to 508 have cards.
  flick->setProperty("contentY", 16 + 106 * 500 - 100);
  EXPECT_EQ(indexes(), range(494, 508));
  QTest::qWait(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The cards from the top still exist after deletions run, because they were reused, not
  // recreated.
  for (auto& c : first_cards) EXPECT_FALSE(c.isNull()) << "a card was dropped instead of handed over";
  for (QQuickItem* c : cards()) {
    const int i = c->property("index").toInt();
    SCOPED_TRACE(testing::Message() << "row " << i);
    EXPECT_EQ(rect_in(c, content), QRectF(16, 16 + 106.0 * i, 500 - 32, 96));
    EXPECT_EQ(find_item(c, QStringLiteral("nameLabel"))->property("text").toString(),
              QString::fromStdString(rows[static_cast<std::size_t>(i)].name));
    // The bar shows this row's progress at once: nothing moves over from the row the card had.
    QQuickItem* track = find_item(c, QStringLiteral("progressTrack"));
    QQuickItem* fill = find_item(c, QStringLiteral("progressFill"));
    ASSERT_NE(fill, nullptr);
    // The fill is the track's width times the row's progress. Its animation and the card's tooltip
    // timer are idle, so the card shows the reused row's value at once.
    EXPECT_EQ(fill->width(), track->width() * 0.25 * (i % 4));
    EXPECT_FALSE(fill->property("widthAnimation").value<QObject*>()->property("running").toBool());
    EXPECT_FALSE(c->property("tooltipTimer").value<QObject*>()->property("running").toBool());
  }
  QQuickItem* card500 = nullptr;
  for (QQuickItem* c : cards()) card500 = c->property("index").toInt() == 500 ? c : card500;
  ASSERT_NE(card500, nullptr);
  EXPECT_EQ(find_item(card500, QStringLiteral("statusLine"))->property("text").toString(),
            QStringLiteral("Downloading\u2026 0%"));

  // A row update in range reaches its card at once; the card stays the same object.
  AppTile progressed = port_->app_row(500);
  progressed.progress = 0.5f;
  // Updating row 500 changes its status line while card500 stays the same object.
  port_->set_app_row(500, progressed);
  EXPECT_EQ(find_item(card500, QStringLiteral("statusLine"))->property("text").toString(),
            QStringLiteral("Downloading\u2026 50%"));

  // The row changed while it had no card shows its new state once scrolled to.
  flick->setProperty("contentY", 16 + 106 * 700);
  QQuickItem* card700 = nullptr;
  for (QQuickItem* c : cards()) card700 = c->property("index").toInt() == 700 ? c : card700;
  ASSERT_NE(card700, nullptr);
  EXPECT_EQ(find_item(card700, QStringLiteral("nameLabel"))->property("text").toString(),
            QStringLiteral("Renamed far below"));

  // Back at the top the cards are those of rows 0 to 9 again, and no more.
  flick->setProperty("contentY", 0);
  EXPECT_EQ(indexes(), range(0, 9));
}

// The list's content is never narrower than the widest card asks; that widest minimum follows the
// rows' buttons as they come and go, and a row without a card asks nothing.
TEST_F(MainWindowTest, TheWidestCardMinimumFollowsButtonsComingAndGoing) {
  // cardsMinWidth is the window's widest card minimum. listMinWidth adds 16 px of margin on each
  // side.
  auto widest = [&] { return window_->property("cardsMinWidth").toReal(); };
  auto set_status = [&](std::size_t row, AppStatus status) {
    AppTile t = port_->app_row(row);
    t.status = static_cast<std::int32_t>(status);
    port_->set_app_row(row, t);
  };
  port_->set_apps(app_tiles(3, AppStatus::Available));
  const qreal narrow = widest();
  EXPECT_EQ(narrow, cards()[0]->property("layoutMinimumWidth").toReal());
  EXPECT_EQ(window_->property("listMinWidth").toReal(), narrow + 32);

  // "Show" over "Download again" makes a button column 129 wide instead of "Install"'s 96.
  set_status(1, AppStatus::SavedToDownloads);
  // 33 is 129 − 96, the difference between the two button columns.
  EXPECT_EQ(widest(), narrow + 33);
  // Row 2 gains the wide buttons before row 1 loses them, so the maximum stays up; it drops only
  // once no row has them.
  set_status(2, AppStatus::SavedToDownloads);
  set_status(1, AppStatus::Available);
  EXPECT_EQ(widest(), narrow + 33);  // row 2 still has them
  set_status(2, AppStatus::Available);
  EXPECT_EQ(widest(), narrow);

  // Far out of view a row has no card and asks for nothing until it is scrolled to.
  port_->set_apps(app_tiles(1000, AppStatus::Available));
  EXPECT_EQ(widest(), narrow);
  set_status(900, AppStatus::SavedToDownloads);
  EXPECT_EQ(widest(), narrow);
  QObject* flick = item("appList")->property("contentItem").value<QObject*>();
  // Scrolled to row 900 it has a card, which raises the minimum; scrolling back drops it again.
  flick->setProperty("contentY", 16 + 106 * 900);
  EXPECT_EQ(widest(), narrow + 33);
  flick->setProperty("contentY", 0);
  EXPECT_EQ(widest(), narrow);
}

// ---------------------------------------------------------------------------------------------
// Release-notes overlay

TEST_F(MainWindowTest, OverlayTakesClicksAndHoverWhileOpen) {
  // A tooltip is shown before the overlay opens, so the stacking of the two can be checked.
  port_->set_apps(app_tiles(3, AppStatus::Available));
  bridge_->setProperty("tooltip_text", QStringLiteral("A description"));
  const auto cs = cards();
  QQuickItem* refresh = item("refreshButton");

  // Opening gives a view covering the whole 500 × 640 window.
  port_->set(UiFlag::ReleaseNotesOpen, true);
  QPointer<QQuickItem> view = find_item(window_->contentItem(), QStringLiteral("releaseNotesView"));
  ASSERT_FALSE(view.isNull());
  EXPECT_EQ(scene_rect(view), QRectF(0, 0, 500, 640));
  // Last child of the window: drawn over everything, the tooltip included, and first for input.
  const auto children = window_->contentItem()->childItems();
  EXPECT_EQ(children.last(), item("notesLoader"));
  EXPECT_LT(children.indexOf(item("tooltipLoader")), children.indexOf(item("notesLoader")));
  EXPECT_NE(find_item(window_->contentItem(), QStringLiteral("hoverTooltip")), nullptr);

  // The overlay takes hover, so the card under the pointer is not hovered.
  QTest::mouseMove(window_, cs[1]->mapToScene(QPointF(200, 40)).toPoint());
  EXPECT_FALSE(cs[1]->property("hovered").toBool());
  QTest::mouseMove(window_, centre(refresh));
  EXPECT_EQ(hex(pixel_at(refresh, 18, 3)), hex(qRgb(0x04, 0x04, 0x04)));  // #141414 under 80 % black
  // A click on the refresh button reaches the backdrop instead. Nothing refreshes, the angle stays
  // at 0, and CloseReleaseNotes is called once.
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre(refresh));
  EXPECT_EQ(calls_of(Callback::StartRefresh), 0);
  EXPECT_EQ(window_->property("refresh_angle").toReal(), 0);
  EXPECT_EQ(calls_of(Callback::CloseReleaseNotes), 1);  // the backdrop took it

  // Rows keep following the model beneath the overlay.
  AppTile changed = port_->app_row(1);
  changed.name = "Renamed";
  port_->set_app_row(1, changed);
  // Card 1 takes the renamed row while it is covered.
  EXPECT_EQ(cs[1]->property("app").value<hub::ui::AppTileValue>().name, QStringLiteral("Renamed"));

  port_->set(UiFlag::ReleaseNotesOpen, false);
  EXPECT_EQ(find_item(window_->contentItem(), QStringLiteral("releaseNotesView")), nullptr);
  // Moving to (300, 20) first makes the move onto the card a fresh entry once the overlay is gone.
  QTest::mouseMove(window_, QPoint(300, 20));
  QTest::mouseMove(window_, cs[1]->mapToScene(QPointF(200, 40)).toPoint());
  EXPECT_TRUE(cs[1]->property("hovered").toBool());

  // Reopening makes a new view.
  port_->set(UiFlag::ReleaseNotesOpen, true);
  QQuickItem* again = find_item(window_->contentItem(), QStringLiteral("releaseNotesView"));
  ASSERT_NE(again, nullptr);
  QTest::qWait(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(view.isNull());
}

// ---------------------------------------------------------------------------------------------
// Screenshot for people to look at, and the binding-loop fatal path.

TEST_F(MainWindowTest, ScreenshotWithTheBuiltInCatalogue) {
  // The window is filled the way the app does it, and every row must have a card.
  port_->set(UiText::HubVersion, "v4.1.2");
  auto entries = hub::parse_manifest(hub::BUILTIN_MANIFEST);
  ASSERT_TRUE(entries.ok()) << entries.error();
  hub::build_app_tiles(*port_, *entries);
  ASSERT_GT(port_->app_count(), 0u);
  EXPECT_EQ(cards().size(), port_->app_count());
  // The pointer is parked at the right edge, beside the cards, so no card looks hovered. A short
  // wait lets the frame settle before the grab.
  QTest::mouseMove(window_, QPoint(499, 300));
  QTest::qWait(50);
  const QImage img = grab();
  ASSERT_EQ(img.size(), QSize(500, 640));
  // The directory comes from a build definition and is created if it does not exist.
  ASSERT_TRUE(QDir().mkpath(QStringLiteral(HUB_SCREENSHOT_DIR)));
  const QString path = QStringLiteral(HUB_SCREENSHOT_DIR "/main-window.png");
  ASSERT_TRUE(img.save(path)) << path.toStdString();
}

}  // namespace
