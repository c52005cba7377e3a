#pragma once
// The real main window, loaded the way the app loads it and shown offscreen, with every UiBridge
// callback recorded; item lookup by objectName, grabbed pixels and pointer helpers for the card and
// release-notes tests.

#include <gtest/gtest.h>

#include <QtQuickTest/quicktest.h>
#include <QAccessible>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "main_window.h"
#include "pixels.h"
#include "qt_ui_port.h"

namespace hub::ui::test {

inline std::string hex(QRgb c) {
  return QColor::fromRgba(c).name(QColor::HexArgb).toStdString();
}
inline std::string hex(const char* rgb) {
  return QColor(QString::fromLatin1(rgb)).name(QColor::HexArgb).toStdString();
}

inline QQuickItem* find_item(QQuickItem* root, const QString& name) {
  if (root == nullptr) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* hit = find_item(child, name)) return hit;
  }
  return nullptr;
}

inline void find_items(QQuickItem* root, const QString& name, std::vector<QQuickItem*>& out) {
  if (root == nullptr) return;
  if (root->objectName() == name) out.push_back(root);
  for (QQuickItem* child : root->childItems()) find_items(child, name, out);
}

inline QRectF geometry(QQuickItem* item) {
  return QRectF(item->x(), item->y(), item->width(), item->height());
}

inline QRectF scene_rect(QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The item's box relative to another item (an ancestor).
inline QRectF rect_in(QQuickItem* item, QQuickItem* ancestor) {
  return item->mapRectToItem(ancestor, QRectF(0, 0, item->width(), item->height()));
}

inline qreal ceil_implicit_width(QQuickItem* text) {
  return std::ceil(text->property("implicitWidth").toReal());
}
inline qreal ceil_implicit_height(QQuickItem* text) {
  return std::ceil(text->property("implicitHeight").toReal());
}

inline AppTile make_row(const std::string& id, std::int32_t status, const std::string& name = "Anvil") {
  AppTile t;
  t.id = id;
  t.name = name;
  t.status = status;
  return t;
}

// A row icon from a PNG file (an empty image when it does not load).
inline Image icon_from_file(const QString& path) {
  const QImage img = QImage(path).convertToFormat(QImage::Format_RGBA8888);
  if (img.isNull()) return {};
  auto pixels = std::make_shared<std::vector<std::uint8_t>>();
  for (int y = 0; y < img.height(); ++y) {
    const auto* line = img.constScanLine(y);
    pixels->insert(pixels->end(), line, line + 4 * img.width());
  }
  return Image{img.width(), img.height(), std::move(pixels)};
}

// No button role and no action anywhere in the tree.
inline void check_no_button_role(QQuickItem* it) {
  if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(it)) {
    EXPECT_NE(a->role(), QAccessible::Button) << it->objectName().toStdString();
    if (QAccessibleActionInterface* actions = a->actionInterface()) {
      const QStringList names = actions->actionNames();
      EXPECT_TRUE(names.isEmpty()) << it->objectName().toStdString() << " " << names.join(u',').toStdString();
    }
  }
  for (QQuickItem* child : it->childItems()) check_no_button_role(child);
}

class CardWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<QQmlApplicationEngine>();
    auto loaded = load_main_window(*engine_);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    window_ = loaded->window;
    bridge_ = loaded->bridge;
    port_ = std::make_unique<QtUiPort>(bridge_, window_);
    for (std::size_t i = 0; i < CALLBACK_COUNT; ++i) {
      const auto cb = static_cast<Callback>(i);
      bridge_->set_handler(cb,
                           [this, cb](std::string_view arg) { calls_.emplace_back(cb, std::string(arg)); });
    }
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    park_pointer();
  }

  void TearDown() override {
    port_.reset();
    engine_.reset();
    QCoreApplication::processEvents();
  }

  void resize(int w, int h) {
    window_->resize(w, h);
    QTest::qWait(0);
    ASSERT_EQ(window_->width(), w);
    ASSERT_EQ(window_->height(), h);
  }

  QQuickItem* root() { return window_->contentItem(); }
  QQuickItem* item(const QString& name) { return find_item(root(), name); }

  // The cards in row order.
  std::vector<QQuickItem*> cards() {
    std::vector<QQuickItem*> out;
    find_items(root(), QStringLiteral("appCard"), out);
    std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
      return a->property("index").toInt() < b->property("index").toInt();
    });
    return out;
  }

  // Lists the rows and returns the first card.
  QQuickItem* show_rows(std::vector<AppTile> rows) {
    port_->set_apps(std::move(rows));
    const auto cs = cards();
    return cs.empty() ? nullptr : cs.front();
  }

  QImage grab() { return window_->grabWindow().convertToFormat(QImage::Format_ARGB32); }

  QRgb pixel_at(QQuickItem* it, qreal x, qreal y) {
    const QPointF p = it->mapToScene(QPointF(x, y));
    return grab().pixel(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
  }

  // Waits (for an animation to end) until the pixel has the colour; returns the last colour seen.
  std::string settled_pixel(QQuickItem* it, qreal x, qreal y, const std::string& expected,
                            int timeout_ms = 2000) {
    std::string seen;
    (void)QTest::qWaitFor([&] { return (seen = hex(pixel_at(it, x, y))) == expected; }, timeout_ms);
    return seen;
  }

  // The brightest pixel inside the item: the colour a text, line or glyph is drawn in.
  QRgb brightest(QQuickItem* it) {
    return ::hub::test::brightest_pixel(grab(), scene_rect(it).toAlignedRect());
  }

  QPoint centre(QQuickItem* it) {
    return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
  }

  // The pointer over the window's header, away from every card and button.
  void park_pointer() { QTest::mouseMove(window_, QPoint(200, 30)); }

  Qt::CursorShape cursor() { return window_->cursor().shape(); }

  // The text item draws its text as typed, not as markup: it is as wide as a plain-text Text in the
  // same window and font with the same characters (markup drawn as rich text leaves the tags out).
  bool renders_literally(QQuickItem* text) {
    QQmlComponent component(engine_.get());
    component.setData("import QtQuick\nText { textFormat: Text.PlainText }", QUrl());
    std::unique_ptr<QObject> made(component.create());
    auto* reference = qobject_cast<QQuickItem*>(made.get());
    if (reference == nullptr) return false;
    reference->setParentItem(root());
    reference->setProperty("font", text->property("font"));
    reference->setProperty("text", text->property("text"));
    const qreal expected = reference->property("implicitWidth").toReal();
    const qreal shown = text->property("implicitWidth").toReal();
    EXPECT_EQ(shown, expected) << text->objectName().toStdString();
    return shown == expected;
  }

  std::vector<std::pair<Callback, std::string>> take_calls() { return std::exchange(calls_, {}); }

  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow* window_ = nullptr;
  UiBridge* bridge_ = nullptr;
  std::unique_ptr<QtUiPort> port_;
  std::vector<std::pair<Callback, std::string>> calls_;
};

}  // namespace hub::ui::test
