#pragma once

#include <QString>

class QWidget;

namespace hostfw::accessibility {

// Gives every control under root (and root) that a screen reader would find nameless the name
// a sighted user reads beside it:
//  - a field, list or month calendar: the label before it in its layout (to its left, or just
//    above it), made its buddy;
//  - the name shown beside a code (makeNameEdit of a code row): the code field's name and
//    ", nome"; a look-up button: its hint and the name of the control it searches for;
//  - a button with no caption: its tool tip (kept when the tool tip changes);
//  - the editor inside a control (a spin box's): the control's name;
//  - a tab without text, and any other focusable control still nameless: the title of the
//    group box, tab or window it lies in.
// Names set by the screens are kept. Runs again safely (the names it gave are recomputed).
void nameControls(QWidget* root);

// From now on, names the controls of every window and screen as it is shown, and gives the
// busy indicators their roles (a status bar, an animation). Idempotent; the base forms and the
// indicators call it.
void install();

// The name the widget gives assistive technology (its own, its buddy label's, its text).
QString nameOf(QWidget* widget);

// Tells assistive technology that the widget (a busy indicator, a message) appeared or changed
// its text, so a screen reader reads it without the focus moving there.
void announce(QWidget* widget);

} // namespace hostfw::accessibility
