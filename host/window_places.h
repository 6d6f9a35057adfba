#pragma once

#include <QObject>
#include <QString>

class QMainWindow;
class QMdiArea;
class QMdiSubWindow;

namespace hostfw {

// Remembers, in an ini file, where the main window and each screen of its MDI area (by the
// screen's objectName) were, and puts them back: the main window when restored, a screen
// when it is first shown. Without a remembered place each keeps the place it has. A screen's
// place is always brought inside the MDI area as far as its minimum size allows, and the main
// window's onto a screen that exists now (another screen, another scale).
class WindowPlaces : public QObject {
    Q_OBJECT
public:
    WindowPlaces(QString file, QMainWindow& window, QMdiArea& mdi);

    // Before the main window is first shown.
    void restoreMainWindow();
    // Writes the main window's place and every open screen's.
    void saveAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QMdiSubWindow* sub);
    void restoreScreen(QMdiSubWindow* sub);
    void saveScreen(QMdiSubWindow* sub);

    QString m_file;
    QMainWindow& m_window;
    QMdiArea& m_mdi;
};

} // namespace hostfw
