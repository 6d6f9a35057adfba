/*
 * Sets up a whole host program inside a test: a temporary folder with a demo database, a server, a
 * signed-in session, a main window with an MDI area and, if asked, the loaded package. The
 * constructor builds these in order of dependence and the destructor takes them down with the
 * package's screens first and the folder last. The other methods work on that state, opening,
 * finding and closing screens through the MDI area.
 */
#include "tests/support/module_harness.h"

#include "host/demo_database.h"
#include "host/embedded_server.h"
#include "host/host_session.h"
#include "host/host_settings.h"
#include "host/package_loader.h"
#include "platform/core/errors.h"
#include "platform/db/connection.h"
#include "platform/net/net_connection.h"
#include "platform/ui/call_wait.h"
#include "platform/ui/mdi_registry.h"

#include <QApplication>
#include <QInputDevice>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace hostfw::test {

namespace fs = std::filesystem;

namespace {

fs::path makeTempFolder()
{
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string and
    // afterwards holds the real path.
    std::string pattern = (fs::temp_directory_path() / "module-harness-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw Error("test", "mkdtemp falhou");
    return pattern;
}

// Request lines would drown the test output; errors still reach standard error.
void serverLog(const std::string& line)
{
    if (line.find("erro") != std::string::npos || line.find("error") != std::string::npos)
        std::fprintf(stderr, "server: %s\n", line.c_str());
}

} // namespace

std::string ModuleHarness::packagePath()
{
    // The environment variable wins over the path compiled in; set but empty, it counts as unset.
    if (const char* dir = std::getenv("HOSTFW_PACKAGE_DIR"); dir && *dir)
        return (fs::path(dir) / "cmp01100.so").string();
#ifdef HOSTFW_CMP01100_PATH
    return HOSTFW_CMP01100_PATH;
#else
    return PackageLoader::defaultPath("cmp01100");
#endif
}

void ModuleHarness::ensureApplication()
{
    // Qt allows one application object per process, so later harnesses share the first one.
    if (QApplication::instance())
        return;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "module-harness";
    static char* argv[] = {name, nullptr};
    // Qt's list of input devices must outlive the application, whose pointing device (made on
    // the first pointer event, maybe during a server call's wait) leaves it at the end.
    QInputDevice::devices();
    static QApplication app(argc, argv); // lives to the end of the test program
}

ModuleHarness::ModuleHarness() : ModuleHarness(Options{}) {}

ModuleHarness::ModuleHarness(const Options& options) : m_folder(makeTempFolder())
{
    ensureApplication();
    // Server calls wait as in the program: on a worker thread, the interface thread looping.
    installQtCallRunner();
    // A constructor that throws gets no destructor call, so the catch below undoes the setup
    // itself before passing the error on.
    try {
        const DemoDatabase demo = prepareDemoDatabase(m_folder, Date::today());

        SessionStart start;
        start.operador = demoOperator;
        // The callback starts a server on the demo database and returns the path of a settings
        // file, from which host, port and the like are read. m_server stays null in this case.
        if (options.externalServer) {
            const HostSettings settings = HostSettings::load(QString::fromStdString(
                options.externalServer(demo.databaseUrl(), m_folder)));
            start.server = settings.server();
            start.token = serverLogin(start.server, demoOperator, demo.password());
        } else {
            m_server = std::make_unique<EmbeddedServer>(demo.databaseUrl(), m_folder, serverLog);
            start.token = m_server->signIn(demoOperator, demo.password());
            start.server.host = m_server->host();
            start.server.port = m_server->port();
        }
        start.filiProc = options.filiProc;
        start.moduFili = options.moduFili;
        start.databaseUrl = demo.databaseUrl();
        m_session = std::make_unique<HostSession>(start);

        m_window = std::make_unique<QMainWindow>();
        m_window->setObjectName("frmPrincipal");
        m_mdi = new QMdiArea(m_window.get());
        m_mdi->setObjectName("mdiArea");
        m_window->setCentralWidget(m_mdi);
        m_window->resize(1100, 760);
        setMainWindow(m_window.get(), m_mdi);
        m_window->show();

        if (options.loadPackage)
            m_package = std::make_unique<PackageLoader>(packagePath());
    } catch (...) {
        setMainWindow(nullptr, nullptr);
        m_window.reset();
        m_session.reset();
        m_server.reset();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
        throw;
    }
}

ModuleHarness::~ModuleHarness()
{
    // The package's screens first: their code goes away with the package.
    closeAll();
    // Takes the subwindows that closing left behind. subWindowList returns its own list, so
    // deleting while looping does not disturb it.
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        delete sub;
    m_package.reset();
    // The registered pointers are cleared before the window they point to is destroyed.
    setMainWindow(nullptr, nullptr);
    m_window.reset();
    m_db.reset();
    m_session.reset();
    m_server.reset();
    std::error_code ec;
    fs::remove_all(m_folder, ec);
}

PackageLoader& ModuleHarness::package() const
{
    if (!m_package)
        throw Error("test", "o pacote não foi carregado (Options::loadPackage)");
    return *m_package;
}

// Opened on first use and then kept, so tests that never look at the database hold no connection
// of their own to the file.
db::Connection& ModuleHarness::db()
{
    if (!m_db)
        m_db = db::Connection::open(databaseUrl());
    return *m_db;
}

std::string ModuleHarness::databaseUrl() const
{
    return "sqlite:" + (m_folder / "demo.sqlite").string();
}

// Needs the embedded server: with Options::externalServer there is no m_server to ask.
int ModuleHarness::serverPort() const { return m_server->port(); }

void ModuleHarness::iniProc(const Variant& value) const { package().iniProc(value); }

// Returns null after recording a test failure, so callers must check the result before using the
// screen.
QWidget* ModuleHarness::openCalendarScreen(const Variant& value) const
{
    iniProc(value);
    QApplication::processEvents();
    QWidget* screen = find(QStringLiteral("frmCaleComp"));
    if (!screen) {
        ADD_FAILURE() << "the calendar screen did not open";
        return nullptr;
    }
    if (auto* sub = qobject_cast<QMdiSubWindow*>(screen->parentWidget()))
        sub->showMaximized();
    m_window->activateWindow();
    // Keyboard focus goes to widgets of the active window, so the screen is handed over only once
    // activation has happened.
    if (!QTest::qWaitForWindowActive(m_window.get())) {
        ADD_FAILURE() << "the main window did not become active";
        return nullptr;
    }
    QApplication::processEvents();
    return screen;
}

void* ModuleHarness::symbol(const std::string& name) const { return package().symbol(name); }

QWidget* ModuleHarness::find(const QString& name) const
{
    for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
        QWidget* w = sub->widget();
        if (!w)
            continue;
        // The name may belong to the subwindow's own widget or to one nested in it; the first
        // match in list order is returned.
        if (w->objectName() == name)
            return w;
        if (auto* inner = w->findChild<QWidget*>(name))
            return inner;
    }
    return nullptr;
}

// Closing alone is not enough: a deferred delete left in the queue could run after the package is
// unloaded, calling destructors that are gone.
void ModuleHarness::closeAll() const
{
    m_mdi->closeAllSubWindows();
    // Closed screens go with deleteLater; run it now, while their code is loaded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace hostfw::test
