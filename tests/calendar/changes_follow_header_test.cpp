#include "tests/calendar/calendar_fixture.h"

#include "platform/core/host_ui.h"
#include "platform/ui/tdb_calendar.h"
#include "platform/ui/tmask_edit.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>

using hostfw::TMaskEdit;

namespace cmptest {
namespace {

using ::testing::ElementsAre;

// Every change goes to the branch and periodicity the header shows, whichever way the screen
// was opened.
class ChangesFollowTheHeader : public CalendarScreenTest {
protected:
    void SetUp() override
    {
        CalendarScreenTest::SetUp();
        addDays("0001", "02", {"2030-12-10", "2030-12-31"});
        addDays("0003", "02", {"2030-12-10", "2030-12-31"});
    }

    void removeMonth(int month, int day)
    {
        pickDay(month, day);
        click("sbtExcluir");
        w<QMenu>("pmnExcluir")->hide();
        ui().messageAnswers.push_back(hostfw::mrYes);
        action("mnuMes")->trigger();
        QApplication::processEvents();
    }
};

TEST_F(ChangesFollowTheHeader, ConsultingAnotherBranchDoesNotRedirectALaterRemoval)
{
    open();
    h().closeAll();
    open(hostfw::Variant("0003"));
    loadCalendar("", "02");
    ASSERT_TRUE(cal(12)->isMarked(kYear, 12, 10));

    open(); // normal mode again: the same screen comes forward
    EXPECT_EQ(w<TMaskEdit>("medCdFilial")->text(), "0001");
    EXPECT_EQ(w<QLineEdit>("edtNmFilial")->text(), "Matriz São Paulo");
    EXPECT_TRUE(w("medCdFilial")->isEnabled());
    EXPECT_EQ(var("stCDFILIAL"), "0001");

    removeMonth(12, 15);
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(days("0001", "02").empty()) << "the branch the header shows";
    EXPECT_THAT(days("0003", "02"), ElementsAre("2030-12-10", "2030-12-31"));
    EXPECT_FALSE(cal(12)->isMarked(kYear, 12, 10)) << "the screen shows what was removed";
}

TEST_F(ChangesFollowTheHeader, AHeaderThatDisagreesWithTheLoadedCalendarChangesNothing)
{
    // The mode switched under the screen without a new IniProc: the header still shows the
    // consulted branch, while the last validated branch is the processing branch.
    open(hostfw::Variant("0003"));
    loadCalendar("", "02");
    *h().variable<bool>("boConsulta") = false;
    *h().variable<std::string>("stCDFILIAL") = "0001";
    clearShown();
    removeMonth(12, 15);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], ::testing::HasSubstr("cabeçalho"));
    EXPECT_THAT(days("0001", "02"), ElementsAre("2030-12-10", "2030-12-31"));
    EXPECT_THAT(days("0003", "02"), ElementsAre("2030-12-10", "2030-12-31"));
}

TEST_F(ChangesFollowTheHeader, ExportStartsFromTheBranchTheHeaderShows)
{
    open();
    clearAndType("medCdFilial", "9999"); // typed over, not validated
    clearShown();
    click("sbtExportar");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "Filial não cadastrada.");
}

} // namespace
} // namespace cmptest
