#pragma once
// The accessible side of the window's texts. Qt Quick's own interface for a Text offers the action
// "SetFocus" on every one of them (a text role counts as focusable there, whatever the item says),
// though nothing in the window takes focus or acts on it. The Hub's texts get an interface of their
// own instead: the role and label that their Accessible properties give, their place in the tree,
// their bounds and visibility, and no action.

namespace hub::ui {

// Makes the interface above the one every accessible Text item gets. Before loading QML; idempotent.
void install_text_accessibility();

}  // namespace hub::ui
