#pragma once

#include <QMainWindow>

#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;

namespace hostfw {

// Declared only: moc cannot parse the C++20 standard headers that variant.h pulls in.
class Variant;

// The host's main window: the MDI area the package's screens open in, the "Compras" menu that
// calls the package's IniProc (normal or consult mode), the "Janela" and "Ajuda" menus, and
// a status bar with operator, processing branch and date, and branch mode (read from the
// session). Registers itself in the MDI registry (platform/ui/mdi_registry.h), where the
// package reaches it, for its lifetime. Every command runs guarded: an error is shown,
// nothing reaches the event loop.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using IniProc = std::function<void(const Variant&)>;

    explicit MainWindow(IniProc iniProc, QWidget* parent = nullptr);
    ~MainWindow() override;

    QMdiArea* mdiArea() const { return m_mdiArea; }

    // The menu commands, as the menus run them.
    void openCalendar();
    void consultCalendar();
    void showAbout();
    void showCalendarHelp();

    // Reads the session again into the status bar.
    void refreshStatus();
    // Its designed size within the available screen, centred on it.
    void fitToScreen();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createStatusBar();
    void updateWindowMenu();
    QAction* addCommand(const QString& text, const QString& name, void (MainWindow::*slot)());

    IniProc m_iniProc;
    QMdiArea* m_mdiArea;

    QAction* m_calendarAct = nullptr;
    QAction* m_consultAct = nullptr;
    QAction* m_exitAct = nullptr;
    QAction* m_cascadeAct = nullptr;
    QAction* m_tileAct = nullptr;
    QAction* m_closeAllAct = nullptr;
    QAction* m_helpAct = nullptr;
    QAction* m_aboutAct = nullptr;
    QMenu* m_windowMenu = nullptr;

    QLabel* m_operatorLabel = nullptr;
    QLabel* m_branchLabel = nullptr;
    QLabel* m_dateLabel = nullptr;
    QLabel* m_modeLabel = nullptr;
};

} // namespace hostfw
