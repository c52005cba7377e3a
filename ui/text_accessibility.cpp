/*
 * Gives Text items that carry an Accessible attached object a leaf interface that reads name,
 * description and role from that object. The factory makes an interface only for QQuickText items
 * that already have the attached object; for every other class it returns null, leaving the item
 * to Qt's other factories. Geometry comes from mapping the item into the scene and the window onto
 * the screen, and state() derives invisible and offscreen from that same rect().
 */
#include "text_accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace hub::ui {

namespace {

// The item's Accessible attached object, when it has one; looked up without making one (an item
// without it is not accessible at all).
QObject* accessible_properties(const QObject* item) {
  for (QObject* child : item->children()) {
    // Matched by the meta-object's class name; the first matching child is returned.
    if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) return child;
  }
  return nullptr;
}

// The window's area on the screen.
QRect view_rect(const QQuickWindow* window) {
  if (window == nullptr) return {};
  return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

class TextInterface final : public QAccessibleObject {
 public:
  explicit TextInterface(QQuickItem* item) : QAccessibleObject(item) {}

  QWindow* window() const override { return item() ? item()->window() : nullptr; }

  // The nearest accessible item above, or the window when there is none below its content item.
  QAccessibleInterface* parent() const override {
    QQuickItem* self = item();
    if (self == nullptr) return nullptr;
    QQuickWindow* window = self->window();
    QQuickItem* content = window ? window->contentItem() : nullptr;
    // Walks the ancestors upward: reaching the window's content item yields the window's
    // interface, otherwise the first ancestor with an attached object and an interface is the
    // parent; an item outside the content item's subtree ends the loop with no parent.
    for (QQuickItem* up = self->parentItem(); up != nullptr; up = up->parentItem()) {
      if (up == content) return QAccessible::queryAccessibleInterface(window);
      if (accessible_properties(up) != nullptr) {
        if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(up)) return found;
      }
    }
    return nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }

  QString text(QAccessible::Text kind) const override {
    const QObject* props = item() ? accessible_properties(item()) : nullptr;
    if (props == nullptr) return {};
    if (kind == QAccessible::Name) return props->property("name").toString();
    if (kind == QAccessible::Description) return props->property("description").toString();
    return {};
  }

  QAccessible::Role role() const override {
    const QObject* props = item() ? accessible_properties(item()) : nullptr;
    // A role left at NoRole, which is also what toInt() gives for a missing property, is reported
    // as StaticText.
    const int role = props ? props->property("role").toInt() : QAccessible::NoRole;
    return role == QAccessible::NoRole ? QAccessible::StaticText : static_cast<QAccessible::Role>(role);
  }

  QAccessible::State state() const override {
    QAccessible::State st;
    QQuickItem* self = item();
    if (self == nullptr) {
      st.invalid = true;
      return st;
    }
    st.readOnly = true;
    const QRect view = view_rect(self->window());
    const QRect box = rect();
    // rect() is already empty for a hidden or transparent item, so box.isNull() covers those; the
    // other checks add a window that is not visible.
    if (view.isNull() || box.isNull() || !self->window()->isVisible() || !self->isVisible() ||
        qFuzzyIsNull(self->opacity()))
      st.invisible = true;
    // A null box never intersects, so an invisible item is also marked offscreen.
    if (!view.intersects(box)) st.offscreen = true;
    if (!self->isEnabled()) st.disabled = true;
    return st;
  }

  // The item's box on the screen; empty while it is not shown.
  QRect rect() const override {
    QQuickItem* self = item();
    // An opacity within qFuzzyIsNull of zero counts as not shown and gives an empty rect, as a
    // hidden item does.
    if (self == nullptr || self->window() == nullptr || !self->isVisible() || qFuzzyIsNull(self->opacity()))
      return {};
    // The item's origin goes to scene coordinates, then to global screen coordinates; width and
    // height are truncated to whole pixels.
    const QPointF at = self->mapToScene(QPointF(0, 0));
    return QRect(self->window()->mapToGlobal(at.toPoint()),
                 QSize(static_cast<int>(self->width()), static_cast<int>(self->height())));
  }

 private:
  QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
};

QAccessibleInterface* text_interface(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String("QQuickText")) return nullptr;
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item == nullptr || accessible_properties(item) == nullptr) return nullptr;
  return new TextInterface(item);
}

}  // namespace

void install_text_accessibility() {
  QAccessible::installFactory(&text_interface);
}

}  // namespace hub::ui
