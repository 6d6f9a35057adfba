#pragma once

#include "platform/core/variant.h"
#include "tests/support/scripted_host_ui.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QMainWindow;
class QMdiArea;
class QWidget;
class QString;

namespace hostfw {
class EmbeddedServer;
class HostSession;
class PackageLoader;
namespace db {
class Connection;
}
} // namespace hostfw

namespace hostfw::test {

// Runs the real package in-process for the screen tests, as erphost --demo runs it:
//  - a temporary folder with a SQLite database holding the schema and the demo data (today's
//    processing dates), removed at the end;
//  - the application server (HTTP transport + Dispatcher) on a free loopback port;
//  - the demo operator DEMO with a random password, signed in over HTTP (session token);
//  - hostfw::session() filled (operator, processing branch, branch mode, server address,
//    DataProc) and the read-only shared look-up connection installed;
//  - a ScriptedHostUi installed (queue its answers through ui());
//  - a QMainWindow with a QMdiArea registered as the host's main window;
//  - cmp01100 loaded through the real PackageLoader (Initialize ran).
// Needs a QApplication: one is made (offscreen unless QT_QPA_PLATFORM says otherwise) when the
// test program has none. Teardown closes the package's screens, unloads it (Finalize), then
// stops the server. One harness at a time.
class ModuleHarness {
public:
    struct Options {
        std::string filiProc = "0001";
        bool moduFili = false;
        bool loadPackage = true; // false: everything but the package (for loader tests)
        // Instead of the embedded server: the test starts its own server on the database
        // (given its URL and the harness's folder) and returns the host's settings file for
        // it; sign-in and the session then take the server address, TLS and CA from those
        // settings, as erphost does without --demo.
        std::function<std::string(const std::string& databaseUrl,
                                  const std::filesystem::path& folder)>
            externalServer;
    };

    ModuleHarness();
    explicit ModuleHarness(const Options& options);
    ~ModuleHarness();
    ModuleHarness(const ModuleHarness&) = delete;
    ModuleHarness& operator=(const ModuleHarness&) = delete;

    // Where the package is: $HOSTFW_PACKAGE_DIR/cmp01100.so when set, else the built target.
    static std::string packagePath();
    // Makes the QApplication when there is none yet.
    static void ensureApplication();

    ScriptedHostUi& ui() { return m_ui; }
    QMainWindow& mainWindow() const { return *m_window; }
    QMdiArea& mdiArea() const { return *m_mdi; }
    PackageLoader& package() const;

    // A writable connection to the test database, for the test's own rows (opened on first
    // use). The screens see the rows at once: the look-ups and the server read the same file.
    db::Connection& db();
    std::string databaseUrl() const;
    const std::filesystem::path& folder() const { return m_folder; }
    int serverPort() const; // of the embedded server

    // The package's IniProc, and its exported variables (the caller names the C++ type).
    void iniProc(const Variant& value) const;
    template <class T>
    T* variable(const std::string& name) const;

    // IniProc with the value, then the calendar screen maximised in the main window and that
    // window active, as the screen tests start. Null, with a failure, when the screen did not
    // open or the window did not become active.
    QWidget* openCalendarScreen(const Variant& value) const;

    // The open MDI child of that objectName, or the widget of that objectName inside one;
    // null when there is none.
    QWidget* find(const QString& name) const;
    // Closes every MDI child (their close handlers run).
    void closeAll() const;

private:
    void* symbol(const std::string& name) const;

    std::filesystem::path m_folder;
    ScriptedHostUi m_ui;
    std::unique_ptr<EmbeddedServer> m_server;
    std::unique_ptr<HostSession> m_session;
    std::unique_ptr<db::Connection> m_db;
    std::unique_ptr<QMainWindow> m_window;
    QMdiArea* m_mdi = nullptr;
    std::unique_ptr<PackageLoader> m_package;
};

template <class T>
T* ModuleHarness::variable(const std::string& name) const
{
    return static_cast<T*>(symbol(name));
}

} // namespace hostfw::test
