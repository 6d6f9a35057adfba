/*
 * Checks the harness that the screen tests are built on. It sets up the session, a server, the
 * main window and the shared look-up connection, and by default loads the package too. Tests reach
 * the package through iniProc and through its exported variables.
 */
#include "tests/support/module_harness.h"

#include "platform/core/session.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/ui/mdi_registry.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace hostfw::test {
namespace {

TEST(ModuleHarness, SetsUpTheSessionTheServerAndTheHostWindow)
{
    ModuleHarness::Options o;
    o.filiProc = "0002";
    o.moduFili = true;
    // Without the package the harness still provides the session, server and window, which is what
    // this test looks at.
    o.loadPackage = false;
    ModuleHarness h(o);
    EXPECT_EQ(Operador(), "DEMO");
    EXPECT_EQ(FiliProc(), "0002");
    EXPECT_TRUE(ModuFili());
    EXPECT_EQ(WebPort(), h.serverPort());
    EXPECT_FALSE(session().token.empty());
    EXPECT_EQ(DataProc("0002"), Date::today());
    EXPECT_EQ(mainWindow(), &h.mainWindow());
    EXPECT_EQ(mdiArea(), &h.mdiArea());
    ASSERT_NE(db::sharedConnection(), nullptr);
    EXPECT_TRUE(db::sharedConnection()->readOnly());

    // The test's own rows reach the look-ups at once.
    h.db().execute("UPDATE FILIAL SET DTPROC = :D WHERE CDFILIAL = '0002'",
                   db::Params().set("D", Date(2031, 7, 1)));
    // The same call gave today's date above, so DataProc must read the row again instead of
    // keeping its first answer.
    EXPECT_EQ(DataProc("0002"), Date(2031, 7, 1));
}

TEST(ModuleHarness, CalendarOpensOnceAndConsultModeFollowsIniProc)
{
    ModuleHarness h;
    // Null opens the calendar for normal use, so boConsulta stays false. A branch code such as
    // "0003" switches to consult mode and is kept in stFilialC.
    h.iniProc(Variant::null());
    QWidget* screen = h.find("frmCaleComp");
    ASSERT_NE(screen, nullptr) << "the calendar screen did not open; errors shown: "
                               << (h.ui().errors().empty() ? "" : h.ui().errors().front());
    EXPECT_FALSE(*h.variable<bool>("boConsulta"));

    h.iniProc(Variant("0003"));
    // The second call must reuse the open screen: there is still one subwindow, and the pointer is
    // the same.
    EXPECT_EQ(h.mdiArea().subWindowList().size(), 1);
    EXPECT_EQ(h.find("frmCaleComp"), screen);
    EXPECT_TRUE(*h.variable<bool>("boConsulta"));
    EXPECT_EQ(*h.variable<std::string>("stFilialC"), "0003");

    h.closeAll();
    // After closeAll the screen can no longer be found, so the pointer held above must not be used
    // again.
    EXPECT_EQ(h.find("frmCaleComp"), nullptr);
}

} // namespace
} // namespace hostfw::test
