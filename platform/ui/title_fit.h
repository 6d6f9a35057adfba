#pragma once

#include <QString>

class QInputDialog;
class QMessageBox;
class QWidget;

namespace hostfw {

// The width a window needs to show its whole title in the title bar: the title as the window
// system gets it (with the application's display name after it), in a bold font, and room
// for the title bar's icon and buttons. Never more than the screen's available width.
int titleBarWidth(const QWidget& window, const QString& title);

// Makes a message box at least as wide as its title needs (it sizes itself to its text and
// buttons when shown), and a text prompt (which sizes itself to its layout).
void fitTitle(QMessageBox& box);
void fitTitle(QInputDialog& dialog);

} // namespace hostfw
