/*
 * Checks when the calendar export may start and what the user sees when it may not. The export is
 * reached by the header button and by the menu action, and it ends in a message or in the opening
 * of the export form, whose name a modal script records. The mode of the screen decides the rest:
 * a consult disables both ways in, and branch mode refuses them with a message.
 */
#include "tests/calendar/calendar_fixture.h"

#include <QAction>

namespace cmptest {
namespace {

using Export = CalendarScreenTest;
using ::testing::ElementsAre;

TEST_F(Export, BranchWithoutCalendarIsReportedWithoutAborting)
{
    open();
    clearAndType("medCdFilial", "0009");
    focus("medCdPeriodicidade");
    // Typing the branch and leaving the field may log work too; clearing here leaves only what the
    // export click causes.
    ui().busyLog.clear();
    click("sbtExportar");
    EXPECT_THAT(errors(), ElementsAre("Filial não possui calendário de compras."));
    ASSERT_EQ(ui().busyLog.size(), 1u);
    EXPECT_EQ(ui().busyLog.front(),
              std::make_pair(6, std::string("Pesquisando Calendário de Compras no Servidor...")));
}

TEST_F(Export, BranchWithCalendarReachesTheExportLauncher)
{
    open();
    std::string opened;
    // Runs in place of the user when the modal form is shown; recording the name is enough, and
    // the form is left untouched.
    ui().modalScripts.push_back([&](hostfw::ModalForm& form) { opened = form.formName(); });
    action("mnuExportar")->trigger();
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(opened, "frmExportCaleComp");
}

// A consult of the same screen disables the export; back in normal mode it is offered again,
// in the header and after every load.
TEST_F(Export, IsOfferedAgainOnceAConsultGivesWayToTheNormalMode)
{
    open();
    h().closeAll();
    open(hostfw::Variant("0003"));
    loadCalendar("", "02");
    ASSERT_FALSE(w("sbtExportar")->isEnabled());
    ASSERT_FALSE(action("mnuExportar")->isEnabled());

    open(); // normal mode: the same screen comes forward
    EXPECT_TRUE(w("sbtExportar")->isEnabled());
    EXPECT_TRUE(action("mnuExportar")->isEnabled());
    for (const char* periodicity : {"01", "02"}) {
        SCOPED_TRACE(periodicity);
        loadCalendar("0001", periodicity);
        // Picking a day after the load checks that selecting a month does not switch the export
        // off either.
        pickDay(4, 10);
        EXPECT_TRUE(w("sbtExportar")->isEnabled());
        EXPECT_TRUE(action("mnuExportar")->isEnabled());
    }
    std::string opened;
    ui().modalScripts.push_back([&](hostfw::ModalForm& form) { opened = form.formName(); });
    click("sbtExportar");
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(opened, "frmExportCaleComp");
}

using ExportInBranchMode = BranchModeTest;

TEST_F(ExportInBranchMode, IsRefusedBeforeAnyServerCall)
{
    open();
    EXPECT_FALSE(w("medCdFilial")->isEnabled());
    EXPECT_FALSE(w("btpFilial")->isEnabled());
    ui().busyLog.clear();
    click("sbtExportar");
    action("mnuExportar")->trigger();
    EXPECT_THAT(errors(),
                ElementsAre("Operação bloqueada. Opção disponível somente em modo matriz.",
                            "Operação bloqueada. Opção disponível somente em modo matriz."));
    // The refusal comes before any busy notice, unlike the search for a branch without calendar,
    // which logs one.
    EXPECT_TRUE(ui().busyLog.empty());
}

} // namespace
} // namespace cmptest
