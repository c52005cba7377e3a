// App cards in the real main window: the status line, which children exist for each status, the
// layout, colours in each pointer state from grabbed pixels, clicks, the description tooltip, the
// progress bar and accessibility. Expected numbers are the cards' own rules; text sizes are the
// renderer's measurements (rounded up) of the items under test.

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QWheelEvent>

#include <set>

#include "card_fixture.h"

namespace hub::ui::test {
namespace {

constexpr int CHECKING = 0, AVAILABLE = 1, INSTALLED = 2, UPDATE_AVAILABLE = 3, DOWNLOADING = 4,
              INSTALLING = 5, UNAVAILABLE = 6, FAILED = 7, PLUGIN = 8, SAVED = 9;

const char* const CHILD_NAMES[] = {"homepageLink",   "notesLink",    "progressTrack",       "installButton",
                                   "updateButton",   "launchButton", "retryButton",         "unavailableBox",
                                   "downloadButton", "showButton",   "downloadAgainButton", "percentText"};

std::set<std::string> present_children(QQuickItem* card) {
  std::set<std::string> out;
  for (const char* name : CHILD_NAMES) {
    if (find_item(card, QString::fromLatin1(name)) != nullptr) out.insert(name);
  }
  return out;
}

using CardTest = CardWindowTest;

// ---------------------------------------------------------------------------------------------
// Status line

TEST_F(CardTest, StatusLineTextForEveryStatus) {
  struct Case {
    int status;
    const char* installed;
    const char* latest;
    const char* message;
    float progress;
    const char* expected;
  };
  const Case cases[] = {
      {CHECKING, "1.0", "2.0", "m", 0.3f, "Checking for updates\u2026"},
      {AVAILABLE, "", "", "", 0, "Available"},
      {AVAILABLE, "", "3.0.1", "", 0, "Latest 3.0.1"},
      {INSTALLED, "", "", "", 0, "Installed"},
      {INSTALLED, "", "2.1.0", "", 0, "Installed \u00b7 Latest 2.1.0"},
      {INSTALLED, "2.0.0", "9.9", "", 0, "Installed 2.0.0 \u00b7 Up to date"},
      {UPDATE_AVAILABLE, "1.0", "1.1", "", 0, "Installed 1.0 \u2192 1.1"},
      {UPDATE_AVAILABLE, "", "", "", 0, "Installed  \u2192 "},
      {DOWNLOADING, "", "", "", 0.0f, "Downloading\u2026 0%"},
      {DOWNLOADING, "", "", "", 0.5f, "Downloading\u2026 50%"},
      {DOWNLOADING, "", "", "", 0.125f, "Downloading\u2026 13%"},
      {DOWNLOADING, "", "", "", 0.42f, "Downloading\u2026 42%"},
      {DOWNLOADING, "", "", "", 0.999f, "Downloading\u2026 100%"},
      // The float is widened before multiplying: 0.285f is 0.28499999642…, so 28, not 29.
      {DOWNLOADING, "", "", "", 0.285f, "Downloading\u2026 28%"},
      {DOWNLOADING, "", "", "", 1.0f, "Downloading\u2026 100%"},
      {INSTALLING, "", "", "", 1.0f, "Installing\u2026"},
      {UNAVAILABLE, "", "", "", 0, "Not available"},
      {UNAVAILABLE, "", "", "Windows only", 0, "Windows only"},
      {FAILED, "", "", "", 0, "Something went wrong"},
      {FAILED, "", "", "no release information", 0, "no release information"},
      {FAILED, "", "", "<b>bold</b> & <i>more</i>", 0, "<b>bold</b> & <i>more</i>"},
      {PLUGIN, "", "", "", 0, "Plugin \u00b7 get the latest build"},
      {PLUGIN, "", "", "Get it from the store", 0, "Get it from the store"},
      {SAVED, "1", "2", "m", 0, "Saved to your Downloads folder"},
      {10, "1", "2", "m", 0, ""},
      {-1, "1", "2", "m", 0, ""},
  };
  QQuickItem* card = show_rows({make_row("a", 0)});
  ASSERT_NE(card, nullptr);
  QQuickItem* line = find_item(card, QStringLiteral("statusLine"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->property("textFormat").toInt(), 0);  // Text.PlainText
  for (const Case& c : cases) {
    AppTile t = make_row("a", c.status);
    t.installed_version = c.installed;
    t.latest_version = c.latest;
    t.message = c.message;
    t.progress = c.progress;
    port_->set_app_row(0, t);
    ASSERT_EQ(cards().front(), card);  // a row update keeps the card
    const QString expected = QString::fromUtf8(c.expected);
    EXPECT_EQ(line->property("text").toString(), expected)
        << "status " << c.status << " progress " << c.progress;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(line);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Conditional children

TEST_F(CardTest, ChildrenForEveryStatus) {
  using Set = std::set<std::string>;
  const Set links = {"homepageLink", "notesLink"};
  struct Case {
    int status;
    Set buttons;  // besides the links
    bool notes_link;
  };
  const Case cases[] = {
      {CHECKING, {"percentText"}, true},
      {AVAILABLE, {"installButton"}, true},
      {INSTALLED, {"launchButton"}, true},
      {UPDATE_AVAILABLE, {"updateButton", "launchButton"}, true},
      {DOWNLOADING, {"progressTrack", "percentText"}, false},
      {INSTALLING, {"progressTrack", "percentText"}, false},
      {UNAVAILABLE, {"unavailableBox"}, true},
      {FAILED, {"retryButton"}, true},
      {PLUGIN, {"downloadButton"}, true},
      {SAVED, {"showButton", "downloadAgainButton"}, true},
      {10, {}, true},
      {-3, {}, true},
  };
  QQuickItem* card = show_rows({make_row("a", 0)});
  ASSERT_NE(card, nullptr);
  for (const bool with_links : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "status " << c.status << " links " << with_links);
      AppTile t = make_row("a", c.status);
      if (with_links) {
        t.homepage = "https://anvil.example/";
        t.release_notes_url = "https://anvil.example/notes";
      }
      port_->set_app_row(0, t);
      Set expected = c.buttons;
      if (with_links) {
        expected.insert("homepageLink");
        if (c.notes_link) expected.insert("notesLink");
      }
      EXPECT_EQ(present_children(card), expected);

      // Present buttons stack from the top in child order, 6 apart, each as wide as the column.
      std::vector<QQuickItem*> stacked;
      for (std::size_t i = 3; i < std::size(CHILD_NAMES); ++i) {
        if (QQuickItem* child = find_item(card, QString::fromLatin1(CHILD_NAMES[i])))
          stacked.push_back(child);
      }
      QQuickItem* column = find_item(card, QStringLiteral("buttonColumn"));
      for (std::size_t i = 0; i < stacked.size(); ++i) {
        const QRectF r = rect_in(stacked[i], column);
        EXPECT_EQ(r.x(), 0);
        EXPECT_EQ(r.width(), column->width());
        if (i > 0) {
          const QRectF above = rect_in(stacked[i - 1], column);
          EXPECT_EQ(r.y(), above.y() + above.height() + 6);
        }
      }
    }
  }
}

TEST_F(CardTest, ChildrenAreMadeAndDroppedWithTheirCondition) {
  AppTile t = make_row("a", AVAILABLE);
  QQuickItem* card = show_rows({t});
  QPointer<QQuickItem> install = find_item(card, QStringLiteral("installButton"));
  ASSERT_FALSE(install.isNull());

  // The same condition across a row update: the same child.
  t.latest_version = "2.0";
  port_->set_app_row(0, t);
  EXPECT_EQ(find_item(card, QStringLiteral("installButton")), install.data());

  // Available -> Downloading drops "Install" at once (detached now, deleted on the next turn).
  t.status = DOWNLOADING;
  port_->set_app_row(0, t);
  EXPECT_EQ(find_item(card, QStringLiteral("installButton")), nullptr);
  ASSERT_FALSE(install.isNull());
  EXPECT_EQ(install->parentItem(), nullptr);
  QTest::qWait(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(install.isNull());

  // Failed -> Available replaces "Retry" by a fresh "Install".
  t.status = FAILED;
  port_->set_app_row(0, t);
  EXPECT_EQ(present_children(card), std::set<std::string>{"retryButton"});
  t.status = AVAILABLE;
  port_->set_app_row(0, t);
  EXPECT_EQ(present_children(card), std::set<std::string>{"installButton"});
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST_F(CardTest, LayoutAtTheWindowsMinimumAndMaximumWidth) {
  const std::string long_name = "Anvil Studio Professional Edition With A Name Far Too Long To Fit";
  for (const int window_width : {460, 620}) {
    resize(window_width, 640);
    const qreal W = window_width - 32;  // the card
    struct Case {
      const char* what;
      int status;
      std::string name;
      bool homepage;
      bool notes;
      std::vector<const char*> buttons;
    };
    const Case cases[] = {
        {"one button", AVAILABLE, "Anvil", true, true, {"installButton"}},
        {"two buttons", UPDATE_AVAILABLE, "Anvil", true, true, {"updateButton", "launchButton"}},
        {"two wide buttons", SAVED, "Anvil", false, false, {"showButton", "downloadAgainButton"}},
        {"downloading", DOWNLOADING, "Anvil", false, true, {"percentText"}},
        {"checking", CHECKING, "Anvil", true, false, {"percentText"}},
        {"long name", PLUGIN, long_name, true, true, {"downloadButton"}},
        {"long name, no link", UNAVAILABLE, long_name, false, false, {"unavailableBox"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << window_width << " " << c.what);
      AppTile t = make_row("a", c.status, c.name);
      if (c.homepage) t.homepage = "https://anvil.example/";
      if (c.notes) t.release_notes_url = "https://anvil.example/notes";
      t.progress = 0.5f;
      QQuickItem* card = show_rows({t, make_row("b", CHECKING)});
      ASSERT_NE(card, nullptr);
      QQuickItem* list = item(QStringLiteral("listContent"));
      EXPECT_EQ(rect_in(card, list), QRectF(16, 16, W, 96));
      EXPECT_EQ(rect_in(cards()[1], list), QRectF(16, 122, W, 96));

      // The button column: as wide as its widest child (a button at least 96, its label plus 24),
      // 14 from the right edge, its children stacked 6 apart and centred in the 68-high cell.
      QQuickItem* column = find_item(card, QStringLiteral("buttonColumn"));
      qreal widest = 0, stack = 0;
      std::vector<qreal> heights;
      for (const char* name : c.buttons) {
        QQuickItem* b = find_item(card, QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        QQuickItem* label = find_item(b, QStringLiteral("label"));
        const bool is_percent = std::string(name) == "percentText";
        const qreal w =
            is_percent ? ceil_implicit_width(b) : std::max<qreal>(96, ceil_implicit_width(label) + 24);
        const qreal h = is_percent ? ceil_implicit_height(b) : 30;
        widest = std::max(widest, w);
        heights.push_back(h);
        stack += h;
      }
      stack += 6.0 * static_cast<qreal>(heights.size() - 1);
      EXPECT_EQ(rect_in(column, card), QRectF(W - 14 - widest, 14, widest, 68));
      qreal y = (68 - stack) / 2;
      for (std::size_t i = 0; i < c.buttons.size(); ++i) {
        QQuickItem* b = find_item(card, QString::fromLatin1(c.buttons[i]));
        EXPECT_EQ(rect_in(b, column), QRectF(0, y, widest, heights[i])) << c.buttons[i];
        y += heights[i] + 6;
      }

      // The icon, and the text column taking all the rest.
      EXPECT_EQ(rect_in(find_item(card, QStringLiteral("iconImage")), card), QRectF(14, 22, 52, 52));
      QQuickItem* text_column = find_item(card, QStringLiteral("textColumn"));
      const qreal C = W - 108 - widest;
      EXPECT_EQ(rect_in(text_column, card), QRectF(80, 14, C, 68));

      // Name row, status line and the link or the bar, 3 apart, centred (the stack starts on a whole
      // pixel).
      QQuickItem* name = find_item(card, QStringLiteral("nameLabel"));
      QQuickItem* status = find_item(card, QStringLiteral("statusLine"));
      const qreal name_h = ceil_implicit_height(name);
      const qreal row_h = c.homepage ? std::max<qreal>(name_h, 20) : name_h;
      const qreal status_h = ceil_implicit_height(status);
      EXPECT_EQ(status_h, 14);  // 12 px text
      QQuickItem* notes = find_item(card, QStringLiteral("notesLink"));
      QQuickItem* track = find_item(card, QStringLiteral("progressTrack"));
      const qreal last_h = notes   ? ceil_implicit_height(find_item(notes, QStringLiteral("notesLabel"))) + 2
                           : track ? 5
                                   : 0;
      const qreal text_stack = row_h + 3 + status_h + (last_h > 0 ? 3 + last_h : 0);
      const qreal top = std::floor((68 - text_stack) / 2);  // centred, on a whole pixel
      QQuickItem* name_row = find_item(card, QStringLiteral("nameRow"));
      EXPECT_EQ(rect_in(name_row, text_column), QRectF(0, top, C, row_h));
      EXPECT_EQ(rect_in(status, text_column), QRectF(0, top + row_h + 3, C, status_h));
      EXPECT_EQ(status->property("wrapMode").toInt(), 0);  // never wrapped
      if (notes) {
        EXPECT_EQ(rect_in(notes, text_column), QRectF(0, top + row_h + 3 + status_h + 3, C, last_h));
      }
      if (track) {
        EXPECT_EQ(rect_in(track, text_column), QRectF(0, top + row_h + 3 + status_h + 3, C, 5));
      }

      // The name: its own width when it fits, else cut with "…" to leave the link its 7 + 20.
      const qreal natural = ceil_implicit_width(name);
      const qreal room = C - (c.homepage ? 27 : 0);
      const bool cut = natural > room;
      EXPECT_EQ(rect_in(name, name_row), QRectF(0, 0, cut ? room : natural, row_h));
      EXPECT_EQ(name->property("truncated").toBool(), cut);
      EXPECT_EQ(c.name == long_name, cut);
      QQuickItem* link = find_item(card, QStringLiteral("homepageLink"));
      EXPECT_EQ(link != nullptr, c.homepage);
      if (link) {
        EXPECT_EQ(rect_in(link, name_row), QRectF((cut ? room : natural) + 7, 0, 20, 20));
      }
    }
  }
}

TEST_F(CardTest, ButtonWidthsFromTheirLabels) {
  // The default font's label widths (DejaVu Sans, 13 px): "Download" 72.4 -> 97, "Download again"
  // 104.7 -> 129, "Unavailable" 86.0 -> 111; every other label is short enough for 96.
  struct Case {
    int status;
    const char* button;
    qreal width;
  };
  const Case cases[] = {
      {AVAILABLE, "installButton", 96},
      {UPDATE_AVAILABLE, "updateButton", 96},
      {UPDATE_AVAILABLE, "launchButton", 96},
      {FAILED, "retryButton", 96},
      {UNAVAILABLE, "unavailableBox", 111},
      {PLUGIN, "downloadButton", 97},
      {SAVED, "showButton", 129},
      {SAVED, "downloadAgainButton", 129},
  };
  QQuickItem* card = show_rows({make_row("a", AVAILABLE)});
  for (const Case& c : cases) {
    port_->set_app_row(0, make_row("a", c.status));
    QQuickItem* b = find_item(card, QString::fromLatin1(c.button));
    ASSERT_NE(b, nullptr) << c.button;
    EXPECT_EQ(b->width(), c.width) << c.button;
    EXPECT_EQ(b->height(), 30) << c.button;
    // The label's box is its measured size, centred both ways.
    QQuickItem* label = find_item(b, QStringLiteral("label"));
    const qreal lw = ceil_implicit_width(label), lh = ceil_implicit_height(label);
    EXPECT_EQ(geometry(label), QRectF((c.width - lw) / 2, (30 - lh) / 2, lw, lh)) << c.button;
  }
}

// ---------------------------------------------------------------------------------------------
// Colours in each pointer state

TEST_F(CardTest, CardBackgroundFollowsHoverOver100Ms) {
  QQuickItem* card = show_rows({make_row("a", CHECKING)});
  EXPECT_EQ(hex(pixel_at(card, 200, 5)), hex("#1F1F1F"));
  EXPECT_EQ(hex(pixel_at(card, 200, 0)), hex("#3C3C3C"));
  QTest::mouseMove(window_, card->mapToScene(QPointF(200, 40)).toPoint());
  EXPECT_EQ(cursor(), Qt::ArrowCursor);
  EXPECT_EQ(settled_pixel(card, 200, 5, hex("#262626")), hex("#262626"));
  park_pointer();
  EXPECT_EQ(settled_pixel(card, 200, 5, hex("#1F1F1F")), hex("#1F1F1F"));
  QObject* animation = card->findChild<QObject*>(QStringLiteral("cardColourAnimation"));
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->property("duration").toInt(), 100);
}

TEST_F(CardTest, ActionButtonColoursInEachPointerState) {
  struct Case {
    int status;
    const char* button;
    const char* base;
    const char* hovered;
    const char* pressed;
    const char* label;
  };
  const Case cases[] = {
      {AVAILABLE, "installButton", "#E6B72D", "#FFD234", "#C99A1F", "#141414"},
      {UPDATE_AVAILABLE, "updateButton", "#E6B72D", "#FFD234", "#C99A1F", "#141414"},
      {FAILED, "retryButton", "#C83232", "#E63A3A", "#A72A2A", "#FFFFFF"},
      {PLUGIN, "downloadButton", "#E6B72D", "#FFD234", "#C99A1F", "#141414"},
      {SAVED, "showButton", "#E6B72D", "#FFD234", "#C99A1F", "#141414"},
  };
  QQuickItem* card = show_rows({make_row("a", AVAILABLE)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    port_->set_app_row(0, make_row("a", c.status));
    park_pointer();
    QQuickItem* b = find_item(card, QString::fromLatin1(c.button));
    ASSERT_NE(b, nullptr);
    auto fill = [&](const char* expected) { return settled_pixel(b, 4, 15, hex(expected)); };
    EXPECT_EQ(fill(c.base), hex(c.base));
    // The label is drawn in its colour: some of its pixels are exactly that colour.
    QQuickItem* label = find_item(b, QStringLiteral("label"));
    const QImage img = grab();
    const QRect r = scene_rect(label).toAlignedRect();
    bool label_colour = false;
    for (int y = r.top(); y <= r.bottom() && !label_colour; ++y)
      for (int x = r.left(); x <= r.right() && !label_colour; ++x)
        label_colour = hex(img.pixel(x, y)) == hex(c.label);
    EXPECT_TRUE(label_colour);

    QTest::mouseMove(window_, centre(b));
    EXPECT_EQ(cursor(), Qt::PointingHandCursor);
    EXPECT_EQ(fill(c.hovered), hex(c.hovered));
    QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, centre(b));
    EXPECT_EQ(fill(c.pressed), hex(c.pressed));
    // Held and dragged off the button: still pressed.
    QTest::mouseMove(window_, QPoint(200, 30));
    EXPECT_EQ(fill(c.pressed), hex(c.pressed));
    QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, QPoint(200, 30));
    EXPECT_EQ(fill(c.base), hex(c.base));
    EXPECT_TRUE(take_calls().empty());  // released elsewhere: no click
  }
  // The fill fades over 80 ms.
  QObject* animation =
      find_item(card, QStringLiteral("showButton"))->findChild<QObject*>(QStringLiteral("colourAnimation"));
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->property("duration").toInt(), 80);
}

TEST_F(CardTest, OutlineButtonAndUnavailableBoxColours) {
  QQuickItem* card = show_rows({make_row("a", INSTALLED)});
  for (const char* name : {"launchButton", "downloadAgainButton"}) {
    SCOPED_TRACE(name);
    port_->set_app_row(0, make_row("a", std::string(name) == "launchButton" ? INSTALLED : SAVED));
    park_pointer();
    QQuickItem* b = find_item(card, QString::fromLatin1(name));
    ASSERT_NE(b, nullptr);
    // At rest no fill: the card shows through; a 1 px grey outline; a light label.
    EXPECT_EQ(settled_pixel(b, 4, 15, hex("#1F1F1F")), hex("#1F1F1F"));
    EXPECT_EQ(hex(pixel_at(b, b->width() / 2, 0)), hex("#3C3C3C"));
    EXPECT_EQ(hex(brightest(find_item(b, QStringLiteral("label")))), hex("#F0F0F0"));
    QTest::mouseMove(window_, centre(b));
    EXPECT_EQ(cursor(), Qt::PointingHandCursor);
    EXPECT_EQ(hex(pixel_at(b, 4, 15)), hex("#2A2A2A"));  // at once, not faded
    QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, centre(b));
    EXPECT_EQ(hex(pixel_at(b, 4, 15)), hex("#262626"));
    EXPECT_EQ(hex(pixel_at(b, b->width() / 2, 0)), hex("#3C3C3C"));
    QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, centre(b));
    EXPECT_EQ(hex(pixel_at(b, 4, 15)), hex("#2A2A2A"));
  }

  // The Unavailable box never changes and never calls anything.
  take_calls();
  port_->set_app_row(0, make_row("a", UNAVAILABLE));
  park_pointer();
  QQuickItem* box = find_item(card, QStringLiteral("unavailableBox"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(settled_pixel(card, 200, 5, hex("#1F1F1F")), hex("#1F1F1F"));
  EXPECT_EQ(hex(pixel_at(box, 4, 15)), hex("#3C3C3C"));
  EXPECT_EQ(hex(brightest(find_item(box, QStringLiteral("label")))), hex("#9696A0"));
  QTest::mouseMove(window_, centre(box));
  EXPECT_EQ(cursor(), Qt::ArrowCursor);
  EXPECT_EQ(hex(pixel_at(box, 4, 15)), hex("#3C3C3C"));
  QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, centre(box));
  EXPECT_EQ(hex(pixel_at(box, 4, 15)), hex("#3C3C3C"));
  QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, centre(box));
  EXPECT_TRUE(take_calls().empty());
}

TEST_F(CardTest, LinkColoursInEachPointerState) {
  AppTile t = make_row("a", AVAILABLE);
  t.homepage = "https://anvil.example/";
  t.release_notes_url = "https://anvil.example/notes";
  QQuickItem* card = show_rows({t});
  QQuickItem* link = find_item(card, QStringLiteral("homepageLink"));
  QQuickItem* icon = find_item(card, QStringLiteral("homepageIcon"));
  ASSERT_NE(link, nullptr);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(geometry(icon), QRectF(3.5, 3.5, 13, 13));

  // Homepage link: grey glyph on no fill; hovered blue on #1F1F1F; pressed #262626.
  EXPECT_EQ(hex(pixel_at(link, 1.5, 10)), hex("#1F1F1F"));  // the card beneath, not hovered
  EXPECT_EQ(hex(brightest(icon)), hex("#9696A0"));
  QTest::mouseMove(window_, centre(link));
  EXPECT_EQ(cursor(), Qt::PointingHandCursor);
  EXPECT_EQ(hex(pixel_at(link, 1.5, 10)), hex("#1F1F1F"));
  EXPECT_EQ(hex(brightest(icon)), hex("#4EA1FF"));
  QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, centre(link));
  EXPECT_EQ(hex(pixel_at(link, 1.5, 10)), hex("#262626"));
  QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, centre(link));
  // Off the link but still on the card: the box clears (the hovered card's #262626 shows).
  QTest::mouseMove(window_, card->mapToScene(QPointF(200, 80)).toPoint());
  EXPECT_EQ(settled_pixel(link, 1.5, 10, hex("#262626")), hex("#262626"));
  EXPECT_EQ(hex(brightest(icon)), hex("#9696A0"));

  // "Release notes": text and underline #4EA1FF, both #5EC1FF while hovered.
  QQuickItem* notes = find_item(card, QStringLiteral("notesBox"));
  QQuickItem* label = find_item(card, QStringLiteral("notesLabel"));
  QQuickItem* underline = find_item(card, QStringLiteral("notesUnderline"));
  ASSERT_NE(notes, nullptr);
  const qreal lw = ceil_implicit_width(label), lh = ceil_implicit_height(label);
  EXPECT_EQ(geometry(notes), QRectF(0, 0, lw, lh + 2));
  EXPECT_EQ(geometry(label), QRectF(0, 1, lw, lh));
  EXPECT_EQ(geometry(underline), QRectF(0, lh + 1, lw, 1));
  EXPECT_EQ(hex(brightest(label)), hex("#4EA1FF"));
  EXPECT_EQ(hex(brightest(underline)), hex("#4EA1FF"));
  QTest::mouseMove(window_, centre(notes));
  EXPECT_EQ(cursor(), Qt::PointingHandCursor);
  EXPECT_EQ(hex(brightest(label)), hex("#5EC1FF"));
  EXPECT_EQ(hex(brightest(underline)), hex("#5EC1FF"));
  park_pointer();
  EXPECT_EQ(hex(brightest(label)), hex("#4EA1FF"));
}

// ---------------------------------------------------------------------------------------------
// Clicks

TEST_F(CardTest, EachButtonInvokesItsCallbackWithTheRowsId) {
  struct Case {
    int status;
    const char* child;
    Callback callback;
  };
  const Case cases[] = {
      {AVAILABLE, "installButton", Callback::StartInstall},
      {UPDATE_AVAILABLE, "updateButton", Callback::StartInstall},
      {UPDATE_AVAILABLE, "launchButton", Callback::LaunchApp},
      {INSTALLED, "launchButton", Callback::LaunchApp},
      {FAILED, "retryButton", Callback::StartInstall},
      {PLUGIN, "downloadButton", Callback::StartDownload},
      {SAVED, "showButton", Callback::ShowDownload},
      {SAVED, "downloadAgainButton", Callback::StartDownload},
      {AVAILABLE, "notesBox", Callback::ShowReleaseNotes},
      {CHECKING, "homepageLink", Callback::OpenUrl},
  };
  AppTile t = make_row("anvil", AVAILABLE);
  t.homepage = "https://anvil.example/a?b=c&d";
  t.release_notes_url = "https://anvil.example/notes";
  QQuickItem* card = show_rows({make_row("first", CHECKING), t});
  card = cards()[1];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child);
    t.status = c.status;
    port_->set_app_row(1, t);
    QQuickItem* target = find_item(card, QString::fromLatin1(c.child));
    ASSERT_NE(target, nullptr);
    take_calls();
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre(target));
    const auto calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, c.callback);
    // The homepage exactly as stored; every other child passes the id (not the notes URL).
    EXPECT_EQ(calls[0].second, c.callback == Callback::OpenUrl ? t.homepage : "anvil");
  }
}

TEST_F(CardTest, AClickReadsTheRowAtTheMomentOfTheClick) {
  AppTile t = make_row("anvil", AVAILABLE);
  QQuickItem* card = show_rows({t});
  QPointer<QQuickItem> install = find_item(card, QStringLiteral("installButton"));
  ASSERT_FALSE(install.isNull());
  // Another application now sits in the row; the same button passes the new id.
  t.id = "trestle";
  t.name = "Trestle";
  port_->set_app_row(0, t);
  ASSERT_EQ(find_item(card, QStringLiteral("installButton")), install.data());
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre(install));
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre(install));
  const auto calls = take_calls();
  ASSERT_EQ(calls.size(), 2u);  // no guard against repeated clicks
  for (const auto& call : calls) {
    EXPECT_EQ(call.first, Callback::StartInstall);
    EXPECT_EQ(call.second, "trestle");
  }
  // Without handlers nothing happens, and the button stays.
  for (std::size_t i = 0; i < CALLBACK_COUNT; ++i) bridge_->set_handler(static_cast<Callback>(i), {});
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre(install));
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(find_item(card, QStringLiteral("installButton")), install.data());
}

TEST_F(CardTest, AButtonDroppedWhileHeldGivesNoClick) {
  QQuickItem* card = show_rows({make_row("a", INSTALLED)});
  QQuickItem* launch = find_item(card, QStringLiteral("launchButton"));
  ASSERT_NE(launch, nullptr);
  const QPoint at = centre(launch);
  QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, at);
  port_->set_app_row(0, make_row("a", DOWNLOADING));
  EXPECT_EQ(find_item(card, QStringLiteral("launchButton")), nullptr);
  QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_TRUE(take_calls().empty());
}

// ---------------------------------------------------------------------------------------------
// Description tooltip

TEST_F(CardTest, TooltipAfter450MsOfHoverAndGoneOnLeaving) {
  AppTile a = make_row("a", AVAILABLE, "Anvil");
  a.description = "Edits timecode.";
  AppTile b = make_row("b", AVAILABLE, "Trestle");
  b.description = "Bridges shows.";
  AppTile c = make_row("c", AVAILABLE, "Prism");  // no description
  show_rows({a, b, c});
  const auto cs = cards();
  QObject* timer = cs[0]->property("tooltipTimer").value<QObject*>();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->property("interval").toInt(), 450);
  auto tooltip = [&] { return bridge_->property("tooltip_text").toString(); };

  // Rest on A: nothing before 450 ms, then A's description at the pointer; moving inside A later
  // does not move it.
  const QPoint p = cs[0]->mapToScene(QPointF(150, 30)).toPoint();
  QElapsedTimer clock;
  clock.start();
  QTest::mouseMove(window_, p);
  EXPECT_TRUE(timer->property("running").toBool());
  QTest::mouseMove(window_, p + QPoint(20, 5));  // moving does not restart the count
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tooltip().isEmpty(); }, 3000));
  EXPECT_GE(clock.elapsed(), 450);
  EXPECT_EQ(tooltip(), QStringLiteral("Edits timecode."));
  EXPECT_EQ(bridge_->property("tooltip_x").toFloat(), p.x() + 20);
  EXPECT_EQ(bridge_->property("tooltip_y").toFloat(), p.y() + 5);
  EXPECT_FALSE(timer->property("running").toBool());
  QTest::mouseMove(window_, p + QPoint(60, 10));
  EXPECT_EQ(bridge_->property("tooltip_x").toFloat(), p.x() + 20);
  EXPECT_NE(find_item(root(), QStringLiteral("hoverTooltip")), nullptr);

  // Straight onto B: A's tooltip goes at once, B's comes 450 ms later.
  const QPoint q = cs[1]->mapToScene(QPointF(150, 30)).toPoint();
  QTest::mouseMove(window_, q);
  EXPECT_TRUE(tooltip().isEmpty());
  EXPECT_EQ(find_item(root(), QStringLiteral("hoverTooltip")), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tooltip().isEmpty(); }, 3000));
  EXPECT_EQ(tooltip(), QStringLiteral("Bridges shows."));

  // Entering a card without a description leaves another card's tooltip alone and never shows one.
  park_pointer();
  EXPECT_TRUE(tooltip().isEmpty());  // leaving B cleared B's
  bridge_->setProperty("tooltip_text", QStringLiteral("Bridges shows."));
  QTest::mouseMove(window_, cs[2]->mapToScene(QPointF(150, 30)).toPoint());
  QTest::qWait(700);
  EXPECT_EQ(tooltip(), QStringLiteral("Bridges shows."));
  bridge_->setProperty("tooltip_text", QString());

  // Leaving during the count: no tooltip for that hover.
  QTest::mouseMove(window_, p);
  QTest::mouseMove(window_, QPoint(200, 30));
  EXPECT_FALSE(timer->property("running").toBool());
  QTest::qWait(700);
  EXPECT_TRUE(tooltip().isEmpty());

  // The description of the row at the tick, replaced while the pointer rested.
  QTest::mouseMove(window_, p);
  a.description = "Edits timecode, faster.";
  port_->set_app_row(0, a);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tooltip().isEmpty(); }, 3000));
  EXPECT_EQ(tooltip(), QStringLiteral("Edits timecode, faster."));
  // Leaving clears a tooltip equal to the description, whoever set it.
  QTest::mouseMove(window_, QPoint(200, 30));
  EXPECT_TRUE(tooltip().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Progress

TEST_F(CardTest, ProgressAcrossDownloadingInstallingInstalled) {
  AppTile t = make_row("a", AVAILABLE);
  t.release_notes_url = "https://anvil.example/notes";
  QQuickItem* card = show_rows({t});
  ASSERT_NE(find_item(card, QStringLiteral("notesLink")), nullptr);
  auto percent = [&] { return find_item(card, QStringLiteral("percentText"))->property("text").toString(); };

  // Downloading at one half: the bar appears at half the track, without an animation.
  t.status = DOWNLOADING;
  t.progress = 0.5f;
  port_->set_app_row(0, t);
  EXPECT_EQ(find_item(card, QStringLiteral("notesLink")), nullptr);
  QQuickItem* track = find_item(card, QStringLiteral("progressTrack"));
  QQuickItem* fill = find_item(card, QStringLiteral("progressFill"));
  ASSERT_NE(track, nullptr);
  ASSERT_NE(fill, nullptr);
  const qreal C = find_item(card, QStringLiteral("textColumn"))->width();
  EXPECT_EQ(track->width(), C);
  EXPECT_EQ(track->property("color").value<QColor>(), QColor(QStringLiteral("#3C3C3C")));
  EXPECT_EQ(fill->property("color").value<QColor>(), QColor(QStringLiteral("#E6B72D")));
  EXPECT_EQ(geometry(fill), QRectF(0, 0, C / 2, 5));
  QObject* animation = fill->property("widthAnimation").value<QObject*>();
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->property("duration").toInt(), 120);
  EXPECT_FALSE(animation->property("running").toBool());
  EXPECT_EQ(percent(), QStringLiteral("50%"));
  QTest::qWait(0);
  EXPECT_EQ(fill->width(), C / 2);

  // Later changes move the fill over 120 ms.
  t.progress = 0.125f;
  port_->set_app_row(0, t);
  EXPECT_EQ(percent(), QStringLiteral("13%"));
  EXPECT_TRUE(animation->property("running").toBool());
  QQuickItem* text_column = find_item(card, QStringLiteral("textColumn"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fill->width() == text_column->width() / 8; }, 2000));

  // Installing: the fill runs to the whole track; the percent text empties but keeps its place.
  t.status = INSTALLING;
  t.progress = 1.0f;
  port_->set_app_row(0, t);
  // (The empty percent text leaves the button column 0 wide, so the track is wider now.)
  EXPECT_EQ(find_item(card, QStringLiteral("progressTrack")), track);
  EXPECT_EQ(find_item(card, QStringLiteral("buttonColumn"))->width(), 0);
  const qreal full = card->width() - 108;
  EXPECT_EQ(track->width(), full);
  EXPECT_LT(fill->width(), full);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fill->width() == full; }, 2000));
  EXPECT_EQ(percent(), QString());
  EXPECT_EQ(find_item(card, QStringLiteral("statusLine"))->property("text").toString(),
            QStringLiteral("Installing\u2026"));
  EXPECT_EQ(hex(pixel_at(track, full - 2, 2.5)), hex("#E6B72D"));

  // Installed: bar and percent gone, the "Release notes" link back.
  t.status = INSTALLED;
  t.installed_version = "2.0";
  port_->set_app_row(0, t);
  EXPECT_EQ(find_item(card, QStringLiteral("progressTrack")), nullptr);
  EXPECT_EQ(find_item(card, QStringLiteral("percentText")), nullptr);
  EXPECT_NE(find_item(card, QStringLiteral("notesLink")), nullptr);

  // Checking: the empty percent text, no bar, and the button column 0 wide.
  port_->set_app_row(0, make_row("a", CHECKING));
  EXPECT_EQ(percent(), QString());
  EXPECT_EQ(find_item(card, QStringLiteral("progressTrack")), nullptr);
  EXPECT_EQ(find_item(card, QStringLiteral("buttonColumn"))->width(), 0);
  EXPECT_EQ(find_item(card, QStringLiteral("textColumn"))->width(), card->width() - 108);
}

// ---------------------------------------------------------------------------------------------
// Accessibility and plain text

TEST_F(CardTest, AccessibilityTextsAndImagesOnly) {
  AppTile t = make_row("a", SAVED, "<b>Anvil</b>");
  t.homepage = "https://anvil.example/";
  t.release_notes_url = "https://anvil.example/notes";
  QQuickItem* card = show_rows({t});
  struct Expect {
    const char* item;
    QAccessible::Role role;
    const char* name;
  };
  const Expect expected[] = {
      {"iconImage", QAccessible::Graphic, ""},
      {"homepageIcon", QAccessible::Graphic, ""},
      {"nameLabel", QAccessible::StaticText, "<b>Anvil</b>"},
      {"statusLine", QAccessible::StaticText, "Saved to your Downloads folder"},
      {"notesLabel", QAccessible::StaticText, "Release notes"},
  };
  for (const Expect& e : expected) {
    QQuickItem* it = find_item(card, QString::fromLatin1(e.item));
    ASSERT_NE(it, nullptr) << e.item;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(it);
    ASSERT_NE(a, nullptr) << e.item;
    EXPECT_EQ(a->role(), e.role) << e.item;
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(e.name)) << e.item;
  }
  EXPECT_EQ(find_item(card, QStringLiteral("nameLabel"))->property("textFormat").toInt(), 0);
  for (const char* b : {"showButton", "downloadAgainButton"}) {
    QQuickItem* label = find_item(find_item(card, QString::fromLatin1(b)), QStringLiteral("label"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::StaticText);
    EXPECT_EQ(a->text(QAccessible::Name), label->property("text").toString());
  }
  // Neither the buttons nor their touch areas expose a button role or an action.
  check_no_button_role(card);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(find_item(card, QStringLiteral("showButton"))), nullptr);
  port_->set_app_row(0, make_row("a", DOWNLOADING));
  QAccessibleInterface* a =
      QAccessible::queryAccessibleInterface(find_item(card, QStringLiteral("percentText")));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::StaticText);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("0%"));
}

TEST_F(CardTest, OutsideTextIsShownAsTyped) {
  // Markup, entities and tags from the catalogue or a task reach the screen as the characters they
  // are: the drawn width is the width of the literal text, not of "bold" in bold.
  const std::string markup = "<b>bold</b> &amp; <img src=\"x.png\"> <a href=\"y\">link</a>";
  AppTile t = make_row("a", FAILED, markup);
  t.message = markup;
  t.description = markup;
  QQuickItem* card = show_rows({t});
  for (const char* name : {"nameLabel", "statusLine"}) {
    SCOPED_TRACE(name);
    QQuickItem* text = find_item(card, QString::fromLatin1(name));
    EXPECT_EQ(text->property("text").toString(), QString::fromStdString(markup));
    EXPECT_TRUE(renders_literally(text));
  }
  QTest::mouseMove(window_, card->mapToScene(QPointF(150, 30)).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("tooltipText")) != nullptr; }, 3000));
  QQuickItem* tip = item(QStringLiteral("tooltipText"));
  EXPECT_EQ(tip->property("text").toString(), QString::fromStdString(markup));
  EXPECT_TRUE(renders_literally(tip));
}

// ---------------------------------------------------------------------------------------------
// Right-to-left texts and the accessible tree

// The first column of the item's box, from its left edge, that holds a drawn pixel of its text (a
// light pixel on the window's dark backgrounds); -1 when there is none.
int first_ink_column(const QImage& img, QQuickItem* text) {
  const QRect r = scene_rect(text).toAlignedRect().intersected(img.rect());
  for (int x = r.left(); x <= r.right(); ++x)
    for (int y = r.top(); y <= r.bottom(); ++y)
      if (qGray(img.pixel(x, y)) > 80) return x - r.left();
  return -1;
}

// A text that starts with a right-to-left character is still drawn from the left edge of its box.
TEST_F(CardTest, RightToLeftTextsStartAtTheLeftOfTheirBoxes) {
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd";  // "hello world"
  AppTile t = make_row("a", FAILED, hebrew);
  t.message = hebrew;
  show_rows({t});
  port_->set(UiText::StatusText, hebrew);
  port_->set(UiText::HubVersion, hebrew);
  bridge_->setProperty("tooltip_text", QString::fromStdString(hebrew));
  bridge_->setProperty("tooltip_x", 300);
  bridge_->setProperty("tooltip_y", 300);
  auto check = [&](const char* name) {
    SCOPED_TRACE(name);
    QQuickItem* text = item(QString::fromLatin1(name));
    ASSERT_NE(text, nullptr);
    ASSERT_GT(text->width(), 2 * text->property("implicitWidth").toReal());  // room to be seen
    const int first = first_ink_column(grab(), text);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 2);
  };
  for (const char* name : {"statusLine", "statusText", "versionText", "tooltipText"}) check(name);

  port_->set(UiFlag::ReleaseNotesOpen, true);
  port_->set(UiText::ReleaseNotesTitle, hebrew);
  port_->set_release_notes(
      {{NotesBlock::Heading, hebrew}, {NotesBlock::Body, hebrew}, {NotesBlock::ListItem, hebrew}});
  ASSERT_TRUE(QQuickTest::qWaitForPolish(window_));
  check("titleLabel");
  std::vector<QQuickItem*> blocks;
  find_items(root(), QStringLiteral("notesBlockText"), blocks);
  ASSERT_EQ(blocks.size(), 3u);
  for (QQuickItem* block : blocks) {
    SCOPED_TRACE(block->property("text").toString().toStdString());
    ASSERT_GT(block->width(), 2 * block->property("implicitWidth").toReal());
    const int first = first_ink_column(grab(), block);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 2);
  }
}

// Every accessible element of the window, walked from the window down, with each element's parent
// leading back up: texts and images only, none a button, none offering an action.
TEST_F(CardTest, NoAccessibleElementOffersAnAction) {
  AppTile t = make_row("a", SAVED);
  t.homepage = "https://anvil.example/";
  t.release_notes_url = "https://anvil.example/notes";
  show_rows({t, make_row("b", DOWNLOADING), make_row("c", UNAVAILABLE)});
  port_->set(UiText::StatusText, "Collecting logs");
  bridge_->setProperty("tooltip_text", QStringLiteral("A description"));
  port_->set(UiFlag::ReleaseNotesOpen, true);
  port_->set(UiText::ReleaseNotesTitle, "Anvil 4.1.0");
  port_->set_release_notes({{NotesBlock::Heading, "4.1"}, {NotesBlock::ListItem, "Faster"}});
  ASSERT_TRUE(QQuickTest::qWaitForPolish(window_));

  QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window_);
  ASSERT_NE(top, nullptr);
  std::set<std::string> names;
  int images = 0;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    for (int i = 0; i < node->childCount(); ++i) {
      QAccessibleInterface* child = node->child(i);
      ASSERT_NE(child, nullptr);
      const std::string what = child->text(QAccessible::Name).toStdString();
      EXPECT_EQ(child->parent(), node) << what;
      EXPECT_EQ(node->indexOfChild(child), i) << what;
      EXPECT_TRUE(child->role() == QAccessible::StaticText || child->role() == QAccessible::Graphic) << what;
      if (child->role() == QAccessible::StaticText) names.insert(what);
      images += child->role() == QAccessible::Graphic ? 1 : 0;
      if (QAccessibleActionInterface* actions = child->actionInterface()) {
        EXPECT_TRUE(actions->actionNames().isEmpty())
            << what << ": " << actions->actionNames().join(u',').toStdString();
      }
      walk(child);
    }
  };
  walk(top);
  // The walk reached every kind of text: header, card, button, link, percent, banner, tooltip,
  // footer and the overlay's own; and the images (logo, icons, glyphs).
  for (const char* name :
       {"Brindlecot Hub", "Anvil", "Saved to your Downloads folder", "Show", "Download again",
        "Release notes", "Unavailable", "0%", "Collecting logs", "A description", "Check for Hub updates",
        "Anvil 4.1.0", "\u00d7", "4.1", "\u2022", "Faster"}) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }
  EXPECT_GE(images, 6);
}

// ---------------------------------------------------------------------------------------------
// The list's scroll bars: in the dark palette, shown only while there is something to scroll.

TEST_F(CardTest, ListScrollBarsAreDarkAndOnlyWhenNeeded) {
  QQuickItem* list = item(QStringLiteral("appList"));
  QQuickItem* bar = find_item(list, QStringLiteral("verticalBar"));
  ASSERT_NE(bar, nullptr);
  QQuickItem* handle = bar->property("contentItem").value<QQuickItem*>();
  ASSERT_NE(handle, nullptr);
  ulong wheel_time = 0;
  auto wheel_over_list = [&] {
    const QPoint over = centre(list);
    QTest::mouseMove(window_, over);
    QWheelEvent wheel(over, window_->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    wheel.setTimestamp(++wheel_time * 1000);  // the list reads the time between wheel events
    QGuiApplication::sendEvent(window_, &wheel);
  };

  // Three cards fit: nothing to scroll, the handle stays hidden.
  std::vector<AppTile> few = {make_row("a", 1), make_row("b", 1), make_row("c", 1)};
  port_->set_apps(few);
  EXPECT_EQ(bar->property("size").toReal(), 1);
  wheel_over_list();
  QTest::qWait(50);
  EXPECT_EQ(handle->opacity(), 0);

  // Twenty do not: the wheel scrolls and the 6 px handle shows in the palette's mid grey over the
  // content (the content keeps the list's full width), then fades.
  std::vector<AppTile> many;
  for (int i = 0; i < 20; ++i) many.push_back(make_row("app" + std::to_string(i), 1));
  port_->set_apps(many);
  EXPECT_LT(bar->property("size").toReal(), 1);
  wheel_over_list();
  ASSERT_TRUE(QTest::qWaitFor([&] { return handle->opacity() > 0; }, 2000));
  EXPECT_EQ(handle->width(), 6);
  EXPECT_EQ(handle->property("color").value<QColor>(), QColor(QStringLiteral("#5a5a5a")));
  EXPECT_EQ(item(QStringLiteral("listContent"))->width(), window_->width());
  EXPECT_EQ(scene_rect(bar).right(), window_->width());
  park_pointer();
  EXPECT_TRUE(QTest::qWaitFor([&] { return handle->opacity() == 0; }, 3000));
}

// ---------------------------------------------------------------------------------------------
// The window icon: set once the first frame is out, at every size it ships in.

TEST_F(CardTest, WindowIconAtEachShippedSizeAfterTheFirstFrame) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->icon().isNull(); }, 3000));
  const QList<QSize> sizes = window_->icon().availableSizes();
  for (const int side : {16, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    EXPECT_EQ(window_->icon().pixmap(QSize(side, side)).size(), QSize(side, side)) << side;
  }
}

// ---------------------------------------------------------------------------------------------
// Screenshots of a card in each status, for a person to look at.

TEST_F(CardTest, ScreenshotsOfACardInEachStatus) {
  ASSERT_TRUE(QDir().mkpath(QStringLiteral(HUB_SCREENSHOT_DIR)));
  const char* names[] = {"checking",   "available",   "installed", "update-available", "downloading",
                         "installing", "unavailable", "failed",    "plugin",           "saved-to-downloads"};
  std::vector<AppTile> rows;
  for (int s = 0; s <= SAVED; ++s) {
    AppTile t = make_row(names[s], s, "Anvil Studio");
    t.installed_version = s == INSTALLED || s == UPDATE_AVAILABLE ? "4.0.2" : "";
    t.latest_version = "4.1.0";
    t.homepage = "https://anvil.example/";
    t.release_notes_url = s == PLUGIN || s == SAVED ? "" : "https://anvil.example/notes";
    t.progress = s == DOWNLOADING ? 0.42f : s == INSTALLING ? 1.0f : 0.0f;
    t.message = s == FAILED ? "download failed: connection reset" : "";
    t.icon = icon_from_file(QStringLiteral(HUB_SAMPLE_ICON));
    rows.push_back(t);
  }
  resize(500, 16 + 106 * 10 + 126);
  show_rows(rows);
  park_pointer();
  QTest::qWait(200);  // let the bars reach their widths
  const QImage img = grab();
  const auto cs = cards();
  ASSERT_EQ(cs.size(), 10u);
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const QRect r = scene_rect(cs[i]).toAlignedRect().adjusted(-4, -4, 4, 4);
    const QString path = QStringLiteral(HUB_SCREENSHOT_DIR "/card-%1.png").arg(QString::fromLatin1(names[i]));
    ASSERT_TRUE(img.copy(r).save(path)) << path.toStdString();
  }
  ASSERT_TRUE(img.save(QStringLiteral(HUB_SCREENSHOT_DIR "/cards-all-statuses.png")));
}

}  // namespace
}  // namespace hub::ui::test
