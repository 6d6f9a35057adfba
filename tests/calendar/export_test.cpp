/*
 * Checks what the export button and menu item do in three situations: a branch without a calendar,
 * one with a calendar, and branch mode. Messages are read from errors(), and busyLog shows which
 * server calls were announced.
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
    // Leaving the branch field may have logged calls of its own; only the export's single entry
    // should follow.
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
    // Runs in place of the user when the modal form opens, and keeps only its name.
    ui().modalScripts.push_back([&](hostfw::ModalForm& form) { opened = form.formName(); });
    action("mnuExportar")->trigger();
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
    // Button and menu item are tried in turn, so the same refusal is expected twice.
    click("sbtExportar");
    action("mnuExportar")->trigger();
    EXPECT_THAT(errors(),
                ElementsAre("Operação bloqueada. Opção disponível somente em modo matriz.",
                            "Operação bloqueada. Opção disponível somente em modo matriz."));
    EXPECT_TRUE(ui().busyLog.empty());
}

} // namespace
} // namespace cmptest
