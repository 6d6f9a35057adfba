/*
 * Runs the host application inside the test process in demo mode, from start-up to shutdown, with
 * a temporary folder as its data folder. In each run the HostApp is made first, then the scripted
 * user interface that answers its dialogs, and only then is start() called; the script ends before
 * the application does. Shutdown is the HostApp's destructor, so each run has its own block and
 * the checks after it look at what is left. The second test makes two runs on one folder, which
 * carries the window places from the first to the second.
 */
#include "host/host_app.h"

#include "host/main_window.h"
#include "platform/core/session.h"
#include "platform/db/query.h"
#include "platform/report/report_catalog.h"
#include "platform/ui/mdi_registry.h"
#include "tests/host/test_app.h"
#include "tests/support/scripted_host_ui.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace hostfw {
namespace {

// erphost --demo in-process: demo folder, embedded server, sign-in, package, window.
TEST(HostApp, DemoStartsSignedInOpensTheCalendarAndShutsDownInOrder)
{
    test::ensureQtApp();
    QTemporaryDir tmp;
    HostOptions options;
    options.demo = true;
    options.dataDir = tmp.filePath("demo");
    {
        HostApp app(options);
        // Dialogs are answered by the script, so no error can wait on a real one.
        std::optional<test::ScriptedHostUi> ui(std::in_place);
        // start() may fail without an error in the log, and front() on an empty list is undefined,
        // hence the test for empty.
        ASSERT_TRUE(app.start()) << (ui->errors().empty() ? "" : ui->errors().front());
        EXPECT_TRUE(app.window().isVisible());
        EXPECT_EQ(Operador(), "DEMO");
        EXPECT_EQ(FiliProc(), "0001");
        EXPECT_FALSE(ModuFili());
        EXPECT_EQ(DataProc("0001"), Date::today());
        EXPECT_NE(db::sharedConnection(), nullptr);
        EXPECT_EQ(app.window().findChild<QLabel*>("lblOperador")->text(), "Operador: DEMO");

        app.window().openCalendar();
        // The text after << is evaluated only when the expectation fails, and then the list has at
        // least one entry.
        EXPECT_TRUE(ui->errors().empty()) << ui->errors().front();
        ASSERT_EQ(mdiArea()->subWindowList().size(), 1);
        EXPECT_EQ(mdiArea()->subWindowList().front()->widget()->objectName(), "frmCaleComp");
        // Ends the script while the application still lives; the optional makes that possible
        // before the end of the block.
        ui.reset();
    }
    // The application is gone here: the window, the shared connection and the session token must
    // be cleared with it, while the database file stays for the next run.
    EXPECT_EQ(mainWindow(), nullptr);
    EXPECT_EQ(db::sharedConnection(), nullptr);
    EXPECT_TRUE(session().token.empty());
    EXPECT_TRUE(std::filesystem::exists(tmp.filePath("demo/demo.sqlite").toStdString()));
}

// Null unless exactly one window is open, so a caller's null check also catches a second calendar.
// Needs a running HostApp, whose area it reads.
QMdiSubWindow* calendarWindow()
{
    const auto subs = mdiArea()->subWindowList();
    return subs.size() == 1 ? subs.front() : nullptr;
}

// A user's places, the saved reports and everything else of a run with --data-dir go under
// that folder and nowhere else; the next run opens the windows where they were left.
TEST(HostApp, WindowPlacesAndReportsStayInTheDataFolderAndAreRemembered)
{
    test::ensureQtApp();
    QTemporaryDir tmp;
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    // Points the user's data folder to a path that does not exist. If anything is written there
    // the path appears, and the check at the end finds it.
    qputenv("XDG_DATA_HOME", tmp.filePath("home-data").toUtf8());
    HostOptions options;
    options.demo = true;
    options.dataDir = tmp.filePath("demo");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The offsets move left, top, right and bottom: a screen of 1280 by 1024 gives a place 1220
    // wide and 934 high.
    QRect mainPlace = screen.adjusted(20, 30, -40, -60); // the frame fits too
    QRect calendarPlace;
    {
        HostApp app(options);
        std::optional<test::ScriptedHostUi> ui(std::in_place);
        ASSERT_TRUE(app.start());
        EXPECT_TRUE(screen.contains(app.window().frameGeometry())) << "the first run fits";
        EXPECT_TRUE(report::ReportCatalog("CMP011").userFolder().startsWith(options.dataDir));

        app.window().setGeometry(mainPlace);
        mainPlace = app.window().geometry(); // as far as its minimum size lets it
        app.window().openCalendar();
        ASSERT_NE(calendarWindow(), nullptr);
        EXPECT_FALSE(QApplication::windowIcon().isNull());
        // Icons cannot be compared by their pictures directly; copies that share the same data
        // have the same key.
        EXPECT_EQ(calendarWindow()->windowIcon().cacheKey(),
                  QApplication::windowIcon().cacheKey());
        // Built on the window's own minimum, so that Qt does not enlarge it and the place read
        // back in the second run can match: a hint of 300 by 200 gives 308 by 240.
        calendarPlace = QRect(QPoint(4, 3), calendarWindow()->minimumSizeHint() + QSize(8, 40));
        calendarWindow()->setGeometry(calendarPlace);
        app.window().close();
        ui.reset();
    }
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath("demo/windows.ini")));
    {
        HostApp app(options);
        std::optional<test::ScriptedHostUi> ui(std::in_place);
        ASSERT_TRUE(app.start());
        // The main window is back in its place after start() alone; the calendar's place can only
        // be checked once it has been opened.
        EXPECT_EQ(app.window().geometry(), mainPlace);
        app.window().openCalendar();
        ASSERT_NE(calendarWindow(), nullptr);
        EXPECT_EQ(calendarWindow()->geometry(), calendarPlace);
        ui.reset();
    }
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("home-data")))
        << "nothing in the user's own data folder";
    // qgetenv gives an empty value both for an unset and for an empty variable, so either way it
    // ends up unset.
    if (previousData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previousData);
}

} // namespace
} // namespace hostfw
