/*
 * Builds the main window: an MDI area for the screens, the menus and a status bar fed from the
 * global session data. Menu commands end in the IniProc function given to the constructor, so the
 * window asks for a screen without knowing the package that makes it. The window exists before
 * anyone has signed in, so refreshStatus must be called again once the session is filled. Closing
 * the window depends on the screens agreeing to close.
 */
#include "host/main_window.h"

#include "platform/core/guard.h"
#include "platform/core/host_ui.h"
#include "platform/core/session.h"
#include "platform/core/variant.h"
#include "platform/core/version.h"
#include "platform/ui/help_viewer.h"
#include "platform/ui/mdi_registry.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include <exception>

namespace hostfw {

namespace {

constexpr int calendarHelpContext = 10401100;

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

MainWindow::MainWindow(IniProc iniProc, QWidget* parent)
    : QMainWindow(parent), m_iniProc(std::move(iniProc)), m_mdiArea(new QMdiArea(this))
{
    setObjectName("frmPrincipal");
    m_mdiArea->setObjectName("mdiArea");
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdiArea);

    // The order counts: the menus take the actions made here, and updateWindowMenu enables and
    // disables three of them, so it must not run before they exist.
    createActions();
    createMenus();
    createStatusBar();
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &MainWindow::updateWindowMenu);
    updateWindowMenu();

    setWindowTitle(tr("Compras"));
    fitToScreen();
    // Registered last, when the window and its MDI area are complete.
    setMainWindow(this, m_mdiArea);
}

void MainWindow::fitToScreen()
{
    const QSize designed(1100, 760);
    // A widget may have no screen yet; the primary one stands in, and that too is null when no
    // display is connected.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        resize(designed);
        return;
    }
    const QRect available = screen->availableGeometry();
    // The window manager's frame is not known before the first show: leave room for it.
    const QSize frame(16, 40);
    // On a free area of 1920x1080 the limit is 1904x1040 and the designed 1100x760 stays. On
    // 1024x768 the window shrinks to 1008x728. The lower bound of 320x240 is applied last, so it
    // wins on a tiny screen.
    const QSize size = designed.boundedTo(available.size() - frame).expandedTo(QSize(320, 240));
    resize(size);
    // move() places the frame's corner, so the frame is counted in. For 1100x760 on 1920x1080 the
    // centre (959, 539) less (557, 399) gives (402, 140).
    move(available.center() - QRect(QPoint(), size + frame).center());
}

MainWindow::~MainWindow()
{
    // Withdrawn only while this window is still the registered one, so a window registered later
    // keeps its place.
    if (hostfw::mainWindow() == this)
        setMainWindow(nullptr, nullptr);
}

QAction* MainWindow::addCommand(const QString& text, const QString& name,
                                void (MainWindow::*slot)())
{
    // The slot runs inside runGuarded because an exception must not travel through Qt's event
    // loop. Both lambdas copy the member pointer, as this function has returned long before the
    // action is triggered.
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this,
            [this, slot] { runGuarded([this, slot] { (this->*slot)(); }); });
    return action;
}

void MainWindow::createActions()
{
    m_calendarAct = addCommand(tr("Calendário de Compras"), "mnuCaleComp",
                               &MainWindow::openCalendar);
    m_calendarAct->setStatusTip(tr("Calendário de entregas das compras por filial"));
    m_consultAct = addCommand(tr("Consultar Calendário de Compras..."), "mnuConsCaleComp",
                              &MainWindow::consultCalendar);
    m_consultAct->setStatusTip(tr("Consulta o calendário de uma filial"));

    m_exitAct = new QAction(tr("Sai&r"), this);
    m_exitAct->setObjectName("mnuSair");
    m_exitAct->setShortcuts(QKeySequence::Quit);
    // close() goes through closeEvent, so leaving by the menu asks the screens just as the
    // window's own button does.
    connect(m_exitAct, &QAction::triggered, this, &QWidget::close);

    m_cascadeAct = new QAction(tr("&Cascata"), this);
    m_cascadeAct->setObjectName("mnuCascata");
    connect(m_cascadeAct, &QAction::triggered, m_mdiArea, &QMdiArea::cascadeSubWindows);
    m_tileAct = new QAction(tr("&Lado a lado"), this);
    m_tileAct->setObjectName("mnuLadoALado");
    connect(m_tileAct, &QAction::triggered, m_mdiArea, &QMdiArea::tileSubWindows);
    m_closeAllAct = new QAction(tr("&Fechar todas"), this);
    m_closeAllAct->setObjectName("mnuFecharTodas");
    connect(m_closeAllAct, &QAction::triggered, m_mdiArea, &QMdiArea::closeAllSubWindows);

    m_helpAct = addCommand(tr("Ajuda do Calendário de Compras"), "mnuAjudaCaleComp",
                           &MainWindow::showCalendarHelp);
    m_helpAct->setShortcut(QKeySequence::HelpContents);
    // F1 belongs to the active screen when there is one; here it only opens the menu's page.
    m_helpAct->setShortcutContext(Qt::WidgetShortcut);
    m_aboutAct = addCommand(tr("&Sobre"), "mnuSobre", &MainWindow::showAbout);
}

void MainWindow::createMenus()
{
    QMenu* purchases = menuBar()->addMenu(tr("&Compras"));
    purchases->setObjectName("mnuCompras");
    purchases->addAction(m_calendarAct);
    purchases->addAction(m_consultAct);
    purchases->addSeparator();
    purchases->addAction(m_exitAct);

    m_windowMenu = menuBar()->addMenu(tr("&Janela"));
    m_windowMenu->setObjectName("mnuJanela");
    m_windowMenu->addAction(m_cascadeAct);
    m_windowMenu->addAction(m_tileAct);
    m_windowMenu->addSeparator();
    m_windowMenu->addAction(m_closeAllAct);

    QMenu* help = menuBar()->addMenu(tr("&Ajuda"));
    help->setObjectName("mnuAjuda");
    help->addAction(m_helpAct);
    help->addSeparator();
    help->addAction(m_aboutAct);
}

void MainWindow::createStatusBar()
{
    // Permanent widgets sit at the right end of the bar, in the order they are added, and
    // temporary messages do not cover them.
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        statusBar()->addPermanentWidget(l);
        return l;
    };
    m_operatorLabel = label("lblOperador");
    m_branchLabel = label("lblFilial");
    m_dateLabel = label("lblDataProc");
    m_modeLabel = label("lblModo");
    // All four labels must exist by now, as refreshStatus writes to each of them.
    refreshStatus();
    // A normal widget, not a message: a menu's status tip hides it only while it is shown.
    auto* ready = new QLabel(tr("Pronto"), this);
    ready->setObjectName("lblStatus");
    // The stretch of 1 gives this label the width that the others leave free.
    statusBar()->addWidget(ready, 1);
}

void MainWindow::refreshStatus()
{
    const SessionData& s = session();
    m_operatorLabel->setText(tr("Operador: %1").arg(qs(s.operador)));
    m_branchLabel->setText(tr("Filial: %1").arg(qs(s.filiProc)));
    QString date = QStringLiteral("-");
    // dataProc is empty until a session is filled, and calling an empty std::function throws. The
    // date then stays "-", as it does when the query fails.
    if (s.dataProc && !s.filiProc.empty()) {
        try {
            date = qs(s.dataProc(s.filiProc).format("dd/mm/yyyy"));
        } catch (const std::exception&) {
            // An unreadable date is no reason to stop the window; the screens report it.
        }
    }
    m_dateLabel->setText(tr("Data: %1").arg(date));
    m_modeLabel->setText(s.moduFili ? tr("Filial") : tr("Matriz"));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The screens close first (their close handlers disconnect from the server); one that
    // refuses keeps the program open.
    m_mdiArea->closeAllSubWindows();
    // closeAllSubWindows returns nothing, so a refusal is recognised by a sub-window that is still
    // current.
    if (m_mdiArea->currentSubWindow())
        event->ignore();
    else
        event->accept();
}

void MainWindow::updateWindowMenu()
{
    // Counts the sub-windows itself instead of using the signal's argument, so it can also be
    // called directly after a screen was opened.
    const bool hasChild = !m_mdiArea->subWindowList().isEmpty();
    m_cascadeAct->setEnabled(hasChild);
    m_tileAct->setEnabled(hasChild);
    m_closeAllAct->setEnabled(hasChild);
}

void MainWindow::openCalendar()
{
    // Null names no branch; consultCalendar passes a branch code through the same function.
    m_iniProc(Variant::null());
    updateWindowMenu();
}

void MainWindow::consultCalendar()
{
    const auto answer =
        hostUi().prompt("Consultar Calendário de Compras", "Filial:", std::string());
    // No answer means the prompt was cancelled, which is different from an empty text; both end
    // without opening anything.
    if (!answer)
        return;
    // Input such as " ab1 " becomes "AB1". Trimming comes before the test, so blanks alone count
    // as empty.
    const QString branch = qs(*answer).trimmed().toUpper();
    if (branch.isEmpty())
        return;
    m_iniProc(Variant(branch.toStdString()));
    updateWindowMenu();
}

void MainWindow::showCalendarHelp() { showHelp(calendarHelpContext, this); }

void MainWindow::showAbout()
{
    hostUi().showMessage(std::string("Compras: cliente do sistema de gestão multifilial com o "
                                     "módulo Calendário de Compras (CMP01100).\nVersão ")
                             + version(),
                         DialogType::Information, mbOK, 0);
}

} // namespace hostfw
