#include "platform/host/host_app.h"

#include "platform/core/session.h"
#include "platform/db/query.h"
#include "platform/host/host_window.h"
#include "platform/host/main_window.h"
#include "tests/host/test_app.h"
#include "tests/support/scripted_host_ui.h"

#include <QLabel>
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
        ASSERT_TRUE(app.start()) << (ui->errors().empty() ? "" : ui->errors().front());
        EXPECT_TRUE(app.window().isVisible());
        EXPECT_EQ(Operador(), "DEMO");
        EXPECT_EQ(FiliProc(), "0001");
        EXPECT_FALSE(ModuFili());
        EXPECT_EQ(DataProc("0001"), Date::today());
        EXPECT_NE(db::sharedConnection(), nullptr);
        EXPECT_EQ(app.window().findChild<QLabel*>("lblOperador")->text(), "Operador: DEMO");

        app.window().openCalendar();
        EXPECT_TRUE(ui->errors().empty()) << ui->errors().front();
        ASSERT_EQ(mdiArea()->subWindowList().size(), 1);
        EXPECT_EQ(mdiArea()->subWindowList().front()->widget()->objectName(), "frmCaleComp");
        ui.reset();
    }
    EXPECT_EQ(mainWindow(), nullptr);
    EXPECT_EQ(db::sharedConnection(), nullptr);
    EXPECT_TRUE(session().token.empty());
    EXPECT_TRUE(std::filesystem::exists(tmp.filePath("demo/demo.sqlite").toStdString()));
}

} // namespace
} // namespace hostfw
