#pragma once

#include "host/host_options.h"
#include "platform/core/variant.h"

#include <memory>

namespace hostfw {

class EmbeddedServer;
class HostSession;
class HostUi;
class MainWindow;
class PackageLoader;
class QtHostUi;
class WindowPlaces;

// The erphost program: signs in (demo: demo database and embedded server; otherwise the
// settings file and the sign-in dialog), fills the session, loads the package and shows the
// main window. Owns all of these and takes them down in the safe order: screens, window,
// package (Finalize), look-up connection, server.
class HostApp {
public:
    explicit HostApp(HostOptions options);
    ~HostApp();
    HostApp(const HostApp&) = delete;
    HostApp& operator=(const HostApp&) = delete;

    // Signs in and shows the window. False when the user gave up at the sign-in or the start
    // failed (the reason has been shown).
    bool start();

    MainWindow& window() const { return *m_window; }
    // Loads the package on first use and calls its IniProc.
    void iniProc(const Variant& value);

private:
    void startDemo();
    bool startWithSettings();
    void loadPackage();
    // --report-pdf: writes the report, says so on standard output and ends the program.
    void writeReportAndQuit();

    HostOptions m_options;
    QString m_dataFolder; // every file of the program goes under it
    std::unique_ptr<EmbeddedServer> m_server;
    std::unique_ptr<HostSession> m_session;
    std::unique_ptr<PackageLoader> m_package;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QtHostUi> m_ui;
    std::unique_ptr<WindowPlaces> m_places;
    HostUi* m_previousUi = nullptr;
};

} // namespace hostfw
