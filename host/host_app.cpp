#include "host/host_app.h"

#include "host/app_icon.h"
#include "host/demo_database.h"
#include "host/embedded_server.h"
#include "host/host_session.h"
#include "host/host_settings.h"
#include "host/main_window.h"
#include "host/package_loader.h"
#include "host/report_pdf.h"
#include "host/sign_in_dialog.h"
#include "host/window_places.h"
#include "platform/core/errors.h"
#include "platform/core/guard.h"
#include "platform/core/host_ui.h"
#include "platform/net/net_connection.h"
#include "platform/ui/busy_overlay.h"
#include "platform/ui/call_wait.h"
#include "platform/ui/qt_host_ui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace hostfw {

namespace {

constexpr const char* packageName = "cmp01100";
constexpr const char* demoBranch = "0001";

} // namespace

HostApp::HostApp(HostOptions options) : m_options(std::move(options))
{
    m_dataFolder = m_options.dataDir.isEmpty()
                       ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                       : m_options.dataDir;
    // The screens' sub-windows take the application's icon, not Qt's.
    QApplication::setWindowIcon(appIcon());
    m_window = std::make_unique<MainWindow>([this](const Variant& v) { iniProc(v); });
    m_ui = std::make_unique<QtHostUi>(m_window.get());
    m_ui->setSaveFolders(SaveFolders(m_dataFolder + "/folders.ini"));
    m_previousUi = setHostUi(m_ui.get());
    installQtCallRunner();
}

HostApp::~HostApp()
{
    // The package's screens must be gone before its code is unloaded; their places are
    // remembered first (a close of the main window did so already).
    if (m_places && m_window->isVisible())
        m_places->saveAll();
    m_window->mdiArea()->closeAllSubWindows();
    for (auto* sub : m_window->mdiArea()->subWindowList())
        delete sub;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setHostUi(m_previousUi);
    m_places.reset();
    m_ui.reset();
    m_window.reset();
    m_package.reset();
    m_session.reset();
    m_server.reset();
}

bool HostApp::start()
{
    bool signedIn = false;
    const bool ok = runGuarded([&] {
        if (m_options.demo) {
            startDemo();
            signedIn = true;
        } else {
            signedIn = startWithSettings();
        }
    });
    if (!ok || !signedIn)
        return false;
    m_window->refreshStatus();
    m_places = std::make_unique<WindowPlaces>(m_dataFolder + "/windows.ini", *m_window,
                                              *m_window->mdiArea());
    m_places->restoreMainWindow();
    m_window->show();
    // The package is loaded up front so that a broken installation shows at once; a failure
    // is shown and the menu tries again.
    runGuarded([this] { loadPackage(); });
    // One step after the other in one event: the calendar's first call waits in an event
    // loop of its own, where a second queued step would already run.
    QTimer::singleShot(0, m_window.get(), [this] {
        if (m_options.openCalendar)
            m_window->openCalendar();
        if (!m_options.reportPdf.isEmpty())
            writeReportAndQuit();
    });
    return true;
}

void HostApp::writeReportAndQuit()
{
    // A command-line run: the outcome goes to the terminal and the exit code, never to a
    // dialog that nobody is there to close.
    try {
        if (m_options.openCalendar && m_window->mdiArea()->subWindowList().isEmpty())
            throw Error("host", "o Calendário de Compras não abriu");
        for (auto* sub : m_window->mdiArea()->subWindowList())
            std::printf("erphost: janela aberta: %s\n", qPrintable(sub->windowTitle()));
        const int pages = writeDeliveryListPdf(m_options.reportPdf);
        std::printf("erphost: %d página(s) gravada(s) em %s\n", pages,
                    qPrintable(m_options.reportPdf));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "erphost: %s\n", e.what());
        QCoreApplication::exit(1);
    }
}

void HostApp::startDemo()
{
    const DemoDatabase demo = prepareDemoDatabase(m_dataFolder.toStdString(), Date::today());
    m_server = std::make_unique<EmbeddedServer>(demo.databaseUrl(), demo.dataDir);

    SessionStart start;
    start.operador = demoOperator;
    // The server runs in this process, which holds the demo's password: checking it here
    // would only spend a full password hash (a twentieth of a second, 64 MiB) on the start.
    // The password still guards sign-ins from other programs.
    start.token = m_server->sessionFor(demoOperator);
    start.filiProc = demoBranch;
    start.moduFili = false;
    start.server.host = m_server->host();
    start.server.port = m_server->port();
    start.databaseUrl = demo.databaseUrl();
    start.dataFolder = m_dataFolder.toStdString();
    m_session = std::make_unique<HostSession>(start);
}

bool HostApp::startWithSettings()
{
    // With a data folder given, the settings file is in it too.
    const HostSettings::Files files =
        HostSettings::filesFor(m_options.settingsFile, m_options.dataDir);
    const QString& file = files.user;
    // A file to edit, with every key in it; beside a machine's file it would hide its keys.
    if (!QFileInfo::exists(file) && files.system.isEmpty())
        HostSettings().save(file);
    HostSettings settings = HostSettings::load(file, files.system);
    if (settings.databaseUrl.isEmpty())
        throw Error("settings", "Informe o banco de dados (database/url) em " +
                                    file.toStdString()
                                    + (files.system.isEmpty()
                                           ? std::string()
                                           : " ou em " + files.system.first().toStdString())
                                    + ".");

    const ServerAddress server = settings.server();
    auto login = [&](const std::string& op, const std::string& pw) {
        return serverLogin(server, op, pw);
    };
    SignInDialog dialog(login, settings.lastOperator, SignInDialog::serverText(server),
                        m_window.get());
    if (dialog.exec() != QDialog::Accepted)
        return false;

    SessionStart start;
    start.operador = dialog.operatorCode().toStdString();
    start.token = dialog.token();
    start.filiProc = settings.filiProc.toStdString();
    start.moduFili = settings.moduFili;
    start.server = server;
    start.databaseUrl = settings.databaseUrl.toStdString();
    start.dataFolder = m_dataFolder.toStdString();
    m_session = std::make_unique<HostSession>(start);

    if (settings.lastOperator != dialog.operatorCode())
        HostSettings::saveLastOperator(file, dialog.operatorCode());
    return true;
}

void HostApp::loadPackage()
{
    if (!m_package)
        m_package = std::make_unique<PackageLoader>(PackageLoader::defaultPath(packageName));
}

void HostApp::iniProc(const Variant& value)
{
    loadPackage();
    m_package->iniProc(value);
}

} // namespace hostfw
