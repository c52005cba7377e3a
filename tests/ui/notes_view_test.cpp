// The release-notes overlay in the real main window: its size from the window's, loading text then
// the blocks, closing by the backdrop and by "×", input capture, scrolling, plain text.

#include <QAccessible>
#include <QDir>
#include <QPointer>
#include <QWheelEvent>

#include "card_fixture.h"

namespace hub::ui::test {
namespace {

// Fixture for the release-notes overlay tests. Its helpers write the overlay's state through port_
// in the same steps the handlers use. A test calls open, then deliver with the blocks, and close
// to post the reset that clears all four values again.
class NotesViewTest : public CardWindowTest {
 protected:
  // Opens the overlay the way the handlers do: open and loading, the title, no blocks.
  QQuickItem* open(const std::string& title = "Anvil 4.1.0") {
    // The open flag, the loading flag, the title and an empty block list are all set here. Every
    // open therefore starts from the loading state, whatever an earlier step left.
    port_->set(UiFlag::ReleaseNotesOpen, true);
    port_->set(UiFlag::ReleaseNotesLoading, true);
    port_->set(UiText::ReleaseNotesTitle, title);
    port_->set_release_notes({});
    // Returns the overlay looked up by object name. Tests assert it is not null, which also shows
    // that the open flag created it.
    return item(QStringLiteral("releaseNotesView"));
  }

  // The notes arrive.
  void deliver(std::vector<NotesBlock> blocks) {
    // Loading goes off before the blocks are set. The loading text then gives way to the list, as
    // LoadingTextThenTheBlocks checks.
    port_->set(UiFlag::ReleaseNotesLoading, false);
    port_->set_release_notes(std::move(blocks));
    // The block list stacks its rows in the polish before the next frame.
    EXPECT_TRUE(QQuickTest::qWaitForPolish(window_));
  }

  // The reset that closing posts.
  void close() {
    // All four values return to their closed state. SizeFromTheWindow relies on this to reopen for
    // each case, and ReopeningStartsAtTheTop relies on it to get a new scroll area at the top.
    port_->set(UiFlag::ReleaseNotesOpen, false);
    port_->set(UiFlag::ReleaseNotesLoading, false);
    port_->set(UiText::ReleaseNotesTitle, "");
    port_->set_release_notes({});
  }

  std::vector<QQuickItem*> rows() {
    std::vector<QQuickItem*> out;
    // Collects every item named notesBlockRow under the root, at any depth.
    find_items(root(), QStringLiteral("notesBlockRow"), out);
    // Sorting by y makes index i the i-th block from the top, so tests can pair rows with the
    // blocks they delivered.
    std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return out;
  }

  int close_calls() {
    int n = 0;
    // Counts only CloseReleaseNotes entries in calls_. Other recorded callbacks are ignored here;
    // ClosingByBackdropOrCloseBoxOnly checks the total separately.
    for (const auto& c : calls_) n += c.first == Callback::CloseReleaseNotes ? 1 : 0;
    return n;
  }
};

// Kind 0 draws as a heading, 1 as plain text and 2 with a bullet. LoadingTextThenTheBlocks shows
// kinds 5 and -1 drawn like kind 1.
NotesBlock block(std::int32_t kind, const std::string& text) {
  return NotesBlock{kind, text};
}

TEST_F(NotesViewTest, SizeFromTheWindow) {
  struct Case {
    int w, h;
    qreal dw, dh;
  };
  // Each case expects a dialog of min(w - 48, 460) by min(h - 72, 560). 460x420 gives 412x348,
  // 508x632 just reaches both caps at 460x560, and 620x900 is held at the caps.
  const Case cases[] = {
      {460, 420, 412, 348}, {508, 632, 460, 560}, {500, 600, 452, 528}, {620, 900, 460, 560}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    resize(c.w, c.h);
    QQuickItem* view = open();
    ASSERT_NE(view, nullptr);
    // The overlay and its backdrop area cover the whole window in black at alpha 0xCC.
    EXPECT_EQ(scene_rect(view), QRectF(0, 0, c.w, c.h));
    EXPECT_EQ(view->property("color").value<QColor>().rgba(), qRgba(0, 0, 0, 0xCC));
    EXPECT_EQ(scene_rect(item(QStringLiteral("backdropArea"))), QRectF(0, 0, c.w, c.h));
    QQuickItem* dialog = item(QStringLiteral("dialogBox"));
    // The dialog is centred: for 460x420 it sits at ((460 - 412) / 2, (420 - 348) / 2) = (24, 36).
    EXPECT_EQ(scene_rect(dialog), QRectF((c.w - c.dw) / 2, (c.h - c.dh) / 2, c.dw, c.dh));
    EXPECT_EQ(dialog->property("radius").toReal(), 12);
    EXPECT_EQ(dialog->property("color").value<QColor>(), QColor(QStringLiteral("#1F1F1F")));
    EXPECT_EQ(rect_in(item(QStringLiteral("dialogArea")), dialog), QRectF(0, 0, c.dw, c.dh));

    QQuickItem* title = item(QStringLiteral("titleLabel"));
    const qreal th = ceil_implicit_height(title);
    // The title column runs from 16 to dw - 40, ending exactly where the close box begins. For dw
    // = 412 the column spans 16 to 372, the box 372 to 404, and 8 px remain on the right.
    EXPECT_EQ(rect_in(item(QStringLiteral("titleColumn")), dialog), QRectF(16, 0, c.dw - 56, 48));
    // The title is vertically centred in the 48 px header using its rounded-up implicit height.
    EXPECT_EQ(rect_in(title, dialog), QRectF(16, (48 - th) / 2, c.dw - 56, th));
    EXPECT_EQ(rect_in(item(QStringLiteral("closeBox")), dialog), QRectF(c.dw - 40, 8, 32, 32));
    QQuickItem* close_label = item(QStringLiteral("closeLabel"));
    const qreal cw = ceil_implicit_width(close_label), ch = ceil_implicit_height(close_label);
    // The "×" is centred in its 32 by 32 box.
    EXPECT_EQ(geometry(close_label), QRectF((32 - cw) / 2, (32 - ch) / 2, cw, ch));
    EXPECT_EQ(rect_in(item(QStringLiteral("divider")), dialog), QRectF(0, 48, c.dw, 1));
    QQuickItem* scroll = item(QStringLiteral("notesScroll"));
    // Below the 1 px divider at y 48, the scroll area takes the rest of the dialog from y 49.
    EXPECT_EQ(rect_in(scroll, dialog), QRectF(0, 49, c.dw, c.dh - 49));

    // The dialog's own pixels: border, fill, divider.
    EXPECT_EQ(hex(pixel_at(dialog, c.dw / 2, 0)), hex("#3C3C3C"));
    // Row 0 is the border colour, row 30 the dialog fill, and row 48 the divider, drawn in the
    // same colour as the border.
    EXPECT_EQ(hex(pixel_at(dialog, c.dw / 2, 30)), hex("#1F1F1F"));
    EXPECT_EQ(hex(pixel_at(dialog, c.dw / 2, 48)), hex("#3C3C3C"));
    // Resetting before the next case makes the next open build the overlay at the new window size
    // from a closed state.
    close();
  }
}

TEST_F(NotesViewTest, LongTitleIsCutAndTheCloseBoxStays) {
  resize(620, 640);
  // Two hundred wide letters overflow any title column, so truncation is forced.
  open(std::string(200, 'W'));
  QQuickItem* title = item(QStringLiteral("titleLabel"));
  EXPECT_TRUE(title->property("truncated").toBool());
  // At 620x640 the dialog is capped at 460 wide. The title takes 460 - 56 = 404, and the close box
  // stays at 460 - 40 = 420.
  EXPECT_EQ(title->width(), 460 - 56);
  EXPECT_EQ(rect_in(item(QStringLiteral("closeBox")), item(QStringLiteral("dialogBox"))),
            QRectF(420, 8, 32, 32));
  // The accessible name keeps all 200 characters even though the label is drawn cut.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(title);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::StaticText);
  EXPECT_EQ(a->text(QAccessible::Name), QString(200, u'W'));
  // The title follows the property live.
  port_->set(UiText::ReleaseNotesTitle, "<b>Trestle</b>");
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("<b>Trestle</b>"));
  // Text format 0 is Qt Quick's plain text, so the tags in the new title stay characters. The
  // short title also clears the truncation.
  EXPECT_EQ(title->property("textFormat").toInt(), 0);
  EXPECT_FALSE(title->property("truncated").toBool());
}

TEST_F(NotesViewTest, LoadingTextThenTheBlocks) {
  resize(460, 640);  // V = 412: rows 380 wide, list items 367
  open();
  QQuickItem* content = item(QStringLiteral("contentColumn"));
  ASSERT_NE(content, nullptr);
  QQuickItem* loading = item(QStringLiteral("notesLoadingText"));
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->property("text").toString(), QStringLiteral("Loading release notes\u2026"));
  // The loading text sits inside the 16 px padding of the content column and takes its full 380 px
  // width.
  EXPECT_EQ(rect_in(loading, content), QRectF(16, 16, 380, ceil_implicit_height(loading)));
  EXPECT_EQ(ceil_implicit_height(loading), 16);  // 13 px
  EXPECT_EQ(hex(brightest(loading)), hex("#9696A0"));
  // While loading, no list exists at all.
  EXPECT_EQ(item(QStringLiteral("notesList")), nullptr);
  QAccessibleInterface* la = QAccessible::queryAccessibleInterface(loading);
  ASSERT_NE(la, nullptr);
  EXPECT_EQ(la->text(QAccessible::Name), QStringLiteral("Loading release notes\u2026"));
  // A QPointer goes null if the dialog is destroyed, so the later comparison tells a kept dialog
  // from a rebuilt one.
  QPointer<QQuickItem> dialog = item(QStringLiteral("dialogBox"));

  // Three hundred letters with no break point test wrapping within the row width.
  const std::string unbreakable = "https://anvil.example/" + std::string(300, 'x');
  deliver({block(0, "What's new"), block(1, "Faster start-up."), block(2, "Timecode <b>chase</b> & more"),
           block(0, "Fixes"), block(1, unbreakable), block(5, "Kind five"), block(-1, "Kind minus one"),
           block(2, "Last item")});
  EXPECT_EQ(item(QStringLiteral("notesLoadingText")), nullptr);
  EXPECT_EQ(item(QStringLiteral("dialogBox")), dialog.data());  // the same dialog
  QQuickItem* list = item(QStringLiteral("notesList"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(rect_in(list, content).topLeft(), QPointF(16, 16));
  EXPECT_EQ(list->width(), 380);

  const auto rs = rows();
  ASSERT_EQ(rs.size(), 8u);
  struct Expect {
    int pixel_size;
    int weight;
    bool bullet;
  };
  // Kind 0 is a 15 px heading at weight 800, and other kinds are 13 px at 400. Only kind 2 has a
  // bullet, and kinds 5 and -1 take the kind 1 look.
  const Expect expect[] = {{15, 800, false}, {13, 400, false}, {13, 400, true},  {15, 800, false},
                           {13, 400, false}, {13, 400, false}, {13, 400, false}, {13, 400, true}};
  // Holds the top of the next row in list coordinates.
  qreal y = 0;
  for (std::size_t i = 0; i < rs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i);
    QQuickItem* row = rs[i];
    QQuickItem* text = find_item(row, QStringLiteral("notesBlockText"));
    ASSERT_NE(text, nullptr);
    const QFont font = text->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), expect[i].pixel_size);
    EXPECT_EQ(font.weight(), expect[i].weight);
    EXPECT_EQ(text->property("textFormat").toInt(), 0);
    // Bullet rows indent their text 13 px, leaving 380 - 13 = 367 for the text.
    const qreal indent = expect[i].bullet ? 13 : 0;
    const qreal h = ceil_implicit_height(text);
    EXPECT_EQ(rect_in(row, list), QRectF(0, y, 380, h));
    EXPECT_EQ(geometry(text), QRectF(indent, 0, 380 - indent, h));
    QQuickItem* bullet = find_item(row, QStringLiteral("notesBullet"));
    EXPECT_EQ(bullet != nullptr, expect[i].bullet);
    if (bullet) {
      EXPECT_EQ(bullet->property("text").toString(), QStringLiteral("\u2022"));
      // The bullet sits at the row's top left at its own rounded-up implicit size.
      EXPECT_EQ(rect_in(bullet, row),
                QRectF(0, 0, ceil_implicit_width(bullet), ceil_implicit_height(bullet)));
      EXPECT_EQ(hex(brightest(bullet)), hex("#E6B72D"));
      QAccessibleInterface* ba = QAccessible::queryAccessibleInterface(bullet);
      ASSERT_NE(ba, nullptr);
      EXPECT_EQ(ba->text(QAccessible::Name), QStringLiteral("\u2022"));
    }
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(text);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::StaticText);
    EXPECT_EQ(a->text(QAccessible::Name), text->property("text").toString());
    // Rows are 7 px apart, so the next row starts at this row's height plus 7.
    y += h + 7;
  }
  // Markup stays characters; the unbreakable word wraps inside its width over several lines.
  EXPECT_EQ(find_item(rs[2], QStringLiteral("notesBlockText"))->property("text").toString(),
            QStringLiteral("Timecode <b>chase</b> & more"));
  QQuickItem* long_text = find_item(rs[4], QStringLiteral("notesBlockText"));
  // The 300-letter word must wrap within 380 px rather than widen the text, so it spans at least
  // three 16 px lines.
  EXPECT_LE(long_text->property("contentWidth").toReal(), 380);
  EXPECT_GE(long_text->height(), 3 * 16);
  // One-line rows: a 13 px line is 16 high, a 15 px heading 18.
  EXPECT_EQ(rs[0]->height(), 18);
  EXPECT_EQ(rs[1]->height(), 16);

  // The scrolled area: the rows plus 32; taller than the view, so the vertical bar has a handle.
  QQuickItem* scroll = item(QStringLiteral("notesScroll"));
  // The loop also added 7 after the last row, so that is taken off. The 32 is the 16 px padding
  // above and below the list.
  const qreal column_h = y - 7 + 32;
  // The content is never shorter than the view.
  EXPECT_EQ(scroll->property("contentHeight").toReal(), std::max<qreal>(column_h, scroll->height()));
  // The content is as wide as the 412 px dialog, so there is no horizontal scrolling.
  EXPECT_EQ(scroll->property("contentWidth").toReal(), 412);
  QObject* bar = find_item(scroll, QStringLiteral("verticalBar"));
  ASSERT_NE(bar, nullptr);
  // A bar size below 1 means its handle is shorter than its track. That happens exactly when the
  // column is taller than the view.
  EXPECT_EQ(bar->property("size").toReal() < 1, column_h > scroll->height());

  // Resizing re-wraps: wider rows, the long word on fewer lines.
  const qreal narrow_h = long_text->height();
  resize(620, 640);
  EXPECT_TRUE(QQuickTest::qWaitForPolish(window_));
  // At 620 wide the dialog reaches its 460 cap. This kind 1 row has no indent, so its text fills
  // 460 - 32 = 428.
  EXPECT_EQ(long_text->width(), 460 - 32);
  EXPECT_LT(long_text->height(), narrow_h);

  // Loading again drops the list and its rows; the loading text is back.
  port_->set(UiFlag::ReleaseNotesLoading, true);
  // Setting the loading flag alone, without a new delivery, removes the list.
  EXPECT_EQ(item(QStringLiteral("notesList")), nullptr);
  EXPECT_NE(item(QStringLiteral("notesLoadingText")), nullptr);
}

TEST_F(NotesViewTest, FewBlocksNeedNoScrollingAndAnEmptyListShowsNothing) {
  open();
  deliver({block(1, "No release notes available.")});
  QQuickItem* scroll = item(QStringLiteral("notesScroll"));
  // Without a resize, the window here gives the capped 560 px dialog, so the view is 560 - 49 =
  // 511 high. One short block fits, so the content height equals the view and the bar's size is 1.
  EXPECT_EQ(scroll->property("contentHeight").toReal(), 560 - 49);
  EXPECT_EQ(find_item(scroll, QStringLiteral("verticalBar"))->property("size").toReal(), 1);
  EXPECT_EQ(rows().size(), 1u);

  // An empty delivery with loading off still shows the list at zero height, instead of bringing
  // back the loading text.
  deliver({});
  QQuickItem* list = item(QStringLiteral("notesList"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->height(), 0);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(item(QStringLiteral("notesLoadingText")), nullptr);
}

TEST_F(NotesViewTest, ClosingByBackdropOrCloseBoxOnly) {
  port_->set_apps({make_row("a", 1)});
  QQuickItem* view = open();
  ASSERT_NE(view, nullptr);
  deliver({block(1, "Some notes.")});
  QQuickItem* dialog = item(QStringLiteral("dialogBox"));
  QQuickItem* close_box = item(QStringLiteral("closeBox"));

  // Inside the dialog, away from the close box: nothing closes.
  for (const QPointF at : {QPointF(100, 24), QPointF(100, 48), QPointF(100, 100), QPointF(5, 300)}) {
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, dialog->mapToScene(at).toPoint());
  }
  EXPECT_EQ(close_calls(), 0);

  // The close box: filled while hovered, hand cursor; a click asks to close.
  QTest::mouseMove(window_, dialog->mapToScene(QPointF(200, 24)).toPoint());
  EXPECT_EQ(hex(pixel_at(close_box, 3, 16)), hex("#1F1F1F"));
  QTest::mouseMove(window_, centre(close_box));
  EXPECT_EQ(cursor(), Qt::PointingHandCursor);
  EXPECT_EQ(hex(pixel_at(close_box, 3, 16)), hex("#262626"));
  EXPECT_EQ(hex(brightest(item(QStringLiteral("closeLabel")))), hex("#F0F0F0"));
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre(close_box));
  EXPECT_EQ(close_calls(), 1);
  // The view stays until the reset arrives; a second click asks again.
  EXPECT_EQ(item(QStringLiteral("releaseNotesView")), view);
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre(close_box));
  EXPECT_EQ(close_calls(), 2);

  // The backdrop: arrow cursor; a click asks to close, the card beneath gets nothing.
  QTest::mouseMove(window_, QPoint(10, 10));
  EXPECT_EQ(hex(pixel_at(close_box, 3, 16)), hex("#1F1F1F"));
  EXPECT_EQ(cursor(), Qt::ArrowCursor);
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(close_calls(), 3);

  close();
  EXPECT_EQ(item(QStringLiteral("releaseNotesView")), nullptr);
  // The three close requests are the only calls, so the card beneath the backdrop received no
  // click.
  EXPECT_EQ(calls_.size(), 3u);  // nothing else was invoked
}

TEST_F(NotesViewTest, TheOpenOverlayTakesEveryClickAndHover) {
  AppTile t = make_row("a", 1);
  t.description = "Edits timecode.";
  port_->set_apps({t});
  QQuickItem* card = cards().front();
  QQuickItem* install = find_item(card, QStringLiteral("installButton"));
  const QPoint on_install = centre(install);
  // This point is inside the card at x 4; the assertion below confirms it lies outside the dialog.
  const QPoint on_card = card->mapToScene(QPointF(4, 40)).toPoint();  // left of the dialog
  open();
  deliver({block(1, "x")});
  // The card lies under the backdrop at the window's left; neither hover nor clicks reach it.
  ASSERT_FALSE(scene_rect(item(QStringLiteral("dialogBox"))).contains(on_card));
  QTest::mouseMove(window_, on_card);
  EXPECT_FALSE(card->property("hovered").toBool());
  // The wait gives any hover tooltip time to be set before its text is checked empty.
  QTest::qWait(600);
  EXPECT_TRUE(bridge_->property("tooltip_text").toString().isEmpty());
  // The install button's position falls inside the dialog, so the dialog absorbs the click and no
  // callback fires.
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, on_install);
  // take_calls empties the record, so the next check counts only the backdrop click.
  const auto calls = take_calls();
  EXPECT_TRUE(calls.empty());  // the dialog took it
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, on_card);
  const auto on_backdrop = take_calls();
  ASSERT_EQ(on_backdrop.size(), 1u);
  EXPECT_EQ(on_backdrop[0].first, Callback::CloseReleaseNotes);
  // Rows keep following the model beneath the overlay.
  t.status = 2;
  port_->set_app_row(0, t);
  EXPECT_NE(find_item(card, QStringLiteral("launchButton")), nullptr);
}

TEST_F(NotesViewTest, ReopeningStartsAtTheTop) {
  std::vector<NotesBlock> many;
  // Sixty blocks cycling through kinds 0, 1 and 2 make the column much taller than the view.
  for (int i = 0; i < 60; ++i) many.push_back(block(i % 3, "Block " + std::to_string(i)));
  open();
  deliver(many);
  QQuickItem* scroll = item(QStringLiteral("notesScroll"));
  // The scroll area's content item is the flickable whose contentY is the scroll offset.
  QObject* flick = scroll->property("contentItem").value<QObject*>();
  ASSERT_NE(flick, nullptr);
  const QPoint over = centre(scroll);
  QTest::mouseMove(window_, over);
  // An angle delta of -360 is three wheel notches downwards.
  QWheelEvent wheel(over, window_->mapToGlobal(over), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QGuiApplication::sendEvent(window_, &wheel);
  // The test first waits for the view to move, then for it to settle, so the offset read
  // afterwards is final.
  ASSERT_TRUE(QTest::qWaitFor([&] { return flick->property("contentY").toReal() > 0; }, 2000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !flick->property("moving").toBool(); }, 3000));
  // Dragging the notes with the pointer does not scroll them.
  const qreal scrolled = flick->property("contentY").toReal();
  QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, over);
  // A 200 px press-and-drag in 10 px steps must leave the offset where the wheel put it.
  for (int dy = 10; dy <= 200; dy += 10) QTest::mouseMove(window_, over + QPoint(0, dy), 5);
  QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, over + QPoint(0, 200));
  QTest::qWait(50);
  EXPECT_EQ(flick->property("contentY").toReal(), scrolled);
  EXPECT_EQ(close_calls(), 0);  // scrolling is no click

  close();
  QQuickItem* again = open();
  ASSERT_NE(again, nullptr);
  deliver(many);
  QObject* flick2 = item(QStringLiteral("notesScroll"))->property("contentItem").value<QObject*>();
  // After close and open, the scroll area's flickable is a new object, so the offset starts at 0
  // instead of carrying over.
  EXPECT_NE(flick2, flick);
  EXPECT_EQ(flick2->property("contentY").toReal(), 0);
}

TEST_F(NotesViewTest, AccessibleTextsOnlyAndOutsideTextAsTyped) {
  const std::string markup = "<b>Anvil</b> &amp; <i>more</i>";
  // The title holds tags and an entity, to check that both are drawn as typed.
  open(markup);
  deliver({block(0, markup), block(1, markup), block(2, markup)});
  // The title and "×" are texts; the backdrop, the dialog, the close box and the touch areas have
  // no accessible interface, and nothing in the overlay is a button.
  const struct {
    const char* item;
    QString name;
  } texts[] = {{"titleLabel", QString::fromStdString(markup)}, {"closeLabel", QStringLiteral("\u00d7")}};
  for (const auto& e : texts) {
    SCOPED_TRACE(e.item);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item(QString::fromLatin1(e.item)));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::StaticText);
    EXPECT_EQ(a->text(QAccessible::Name), e.name);
  }
  for (const char* name : {"releaseNotesView", "backdropArea", "dialogBox", "dialogArea", "closeBox",
                           "closeArea", "divider", "notesList", "notesBlockRow"}) {
    // These structural items must expose no accessible interface at all.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(item(QString::fromLatin1(name))), nullptr) << name;
  }
  check_no_button_role(item(QStringLiteral("releaseNotesView")));

  // The title and every kind of block draw the markup as its characters.
  EXPECT_TRUE(renders_literally(item(QStringLiteral("titleLabel"))));
  const auto rs = rows();
  ASSERT_EQ(rs.size(), 3u);
  for (QQuickItem* row : rs) {
    QQuickItem* text = find_item(row, QStringLiteral("notesBlockText"));
    // Every block kind keeps its text exactly as delivered.
    EXPECT_EQ(text->property("text").toString(), QString::fromStdString(markup));
    EXPECT_TRUE(renders_literally(text));
  }
}

// Two grabs of the window are saved: one while loading, and one with blocks and the close box
// hovered.
TEST_F(NotesViewTest, ScreenshotOfTheOpenOverlay) {
  port_->set(UiText::HubVersion, "v4.1.2");
  AppTile a = make_row("anvil", 3, "Anvil Studio");
  a.installed_version = "4.0.2";
  a.latest_version = "4.1.0";
  a.release_notes_url = "https://anvil.example/notes";
  a.icon = icon_from_file(QStringLiteral(HUB_SAMPLE_ICON));
  port_->set_apps({a, make_row("trestle", 1, "Trestle")});
  open("Anvil Studio 4.1.0");
  // mkpath creates the screenshot directory and any missing parents, and it succeeds if the
  // directory already exists.
  ASSERT_TRUE(QDir().mkpath(QStringLiteral(HUB_SCREENSHOT_DIR)));
  // No blocks have been delivered yet, so this grab shows the loading text.
  ASSERT_TRUE(grab().save(QStringLiteral(HUB_SCREENSHOT_DIR "/release-notes-loading.png")));
  deliver(
      {block(0, "What's new in 4.1"),
       block(1,
             "Start-up takes half the time it did, and the timeline "
             "follows incoming timecode without drifting."),
       block(2, "Chase LTC and MTC at once"), block(2, "Markers keep their colours when copied"),
       block(0, "Fixes"), block(2, "A crash when closing a show with an empty cue list"),
       block(1, "https://anvil.example/releases/4.1.0/a-very-long-link-without-any-place-to-break-it-up")});
  // Hovering the close box puts its hover fill into the second screenshot.
  QTest::mouseMove(window_, centre(item(QStringLiteral("closeBox"))));
  ASSERT_TRUE(grab().save(QStringLiteral(HUB_SCREENSHOT_DIR "/release-notes-open.png")));
}

}  // namespace
}  // namespace hub::ui::test
