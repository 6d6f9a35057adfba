#pragma once

class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace hostfw {

// The MDI registry: the application's main window and its MDI area, as a package reaches them
// without knowing the application. The application (or a test harness) registers them once
// they exist; the pointers are cleared when they are destroyed.
void setMainWindow(QMainWindow* window, QMdiArea* mdi);
// Null until registered.
QMainWindow* mainWindow();
QMdiArea* mdiArea();

// Shows a screen as a child window of the MDI area (adding it on first use) and brings it to
// the front. The sub-window deletes itself when closed only if the widget has
// Qt::WA_DeleteOnClose. Throws hostfw::Error when no MDI area is registered.
QMdiSubWindow* showMdiChild(QWidget* widget);

} // namespace hostfw
