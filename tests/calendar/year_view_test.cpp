/*
 * Drives the calendar screen, twelve months and a header, through its widgets and checks what the
 * user meets: marked delivery days, colours, focus, enabled commands and messages. A test usually
 * adds delivery days, opens the screen, loads a calendar by branch, periodicity and year, then
 * picks a day or types in the header. The order matters, because the months show what was last
 * loaded until something loads again. The dates chosen rest on kYear being 2030 and on a
 * processing date of 15 March 2030.
 */
#include "tests/calendar/calendar_fixture.h"

#include "host/package_loader.h"
#include "platform/ui/tdb_calendar.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tspin_edit.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QTest>

#include <algorithm>

using hostfw::TDBCalendar;
using hostfw::TMaskEdit;
using hostfw::TSpinEdit;

namespace cmptest {
namespace {

using YearView = CalendarScreenTest;
using ::testing::ElementsAre;

// Reads the text colour from the palette; the tests use it to tell the title of the month in focus
// (black) from the title of one that was left (grey).
QColor labelColour(QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

TEST_F(YearView, LoadedYearMarksEveryDeliveryDay)
{
    // 31 December is the last day a year can hold, so a load whose range stopped short of the
    // year's end would lose its mark.
    addDays("0001", "01", {"2030-02-04", "2030-07-18", "2030-12-31"});
    open();
    loadCalendar("0001", "01");
    EXPECT_TRUE(errors().empty());
    for (int m = 1; m <= 12; ++m) {
        EXPECT_EQ(cal(m)->year(), kYear);
        EXPECT_TRUE(cal(m)->isEnabled());
    }
    EXPECT_TRUE(cal(2)->isMarked(kYear, 2, 4));
    EXPECT_TRUE(cal(7)->isMarked(kYear, 7, 18));
    EXPECT_TRUE(cal(12)->isMarked(kYear, 12, 31));
    // The neighbour of a marked day stays plain, so the marks above can't come from a month that
    // marks too much.
    EXPECT_FALSE(cal(2)->isMarked(kYear, 2, 5));
}

// The months a user cannot enter (before the first load; the other eleven during an insert)
// still show their day numbers and delivery days legibly.
TEST_F(YearView, DisabledMonthsStayReadable)
{
    addDays("0001", "01", {"2030-07-18"});
    open();
    // Contrast of day 10: the background's grey level minus that of the darkest pixel in the day's
    // cell. On a background of 192, a result of 80 or more needs a pixel of 112 or darker. Ink
    // starts at 255, so a cell with nothing drawn in it scores about zero or less.
    auto readable = [&](int month) {
        TDBCalendar* c = cal(month);
        const QImage image = c->grab().toImage();
        const QColor back = c->color();
        const QRect r = c->dayRect(10);
        int ink = 255;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ink = std::min(ink, qGray(image.pixel(x, y)));
        return qGray(back.rgb()) - ink;
    };
    for (int m = 1; m <= 12; ++m) {
        EXPECT_FALSE(cal(m)->isEnabled()) << m;
        EXPECT_GE(readable(m), 80) << "month " << m << " before the first load";
    }

    loadCalendar("0001", "01");
    // 10 April is a free day after the processing date, so the insert can start; it then disables
    // the months other than April.
    pickDay(4, 10);
    click("sbtIncluir");
    ASSERT_FALSE(cal(7)->isEnabled());
    EXPECT_GE(readable(7), 80) << "another month during an insert";
    const QImage image = cal(7)->grab().toImage();
    const QRect delivery = cal(7)->dayRect(18);
    // One pixel in from the cell's corner lies clear of the digits, so this reads the fill of the
    // delivery day.
    EXPECT_EQ(image.pixelColor(delivery.left() + 1, delivery.top() + 1), QColor(0, 128, 0));
}

TEST_F(YearView, TabLeavesTheHeaderIntoTheMonths)
{
    open();
    clearAndType("medCdPeriodicidade", "01");
    // The focused widget is asked for again before each Tab, since the key before it has moved the
    // focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focused(), w("speYear"));
    clearAndType("speYear", "2030");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Runs the events still queued after the header is left, before the load and the new focus are
    // checked.
    QApplication::processEvents();
    EXPECT_TRUE(cal(1)->isEnabled()) << "leaving the header loaded the year";
    EXPECT_EQ(focused(), cal(1)) << "and went on into January";
    EXPECT_EQ(labelColour(w<QLabel>("lbl1")), QColor(0, 0, 0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focused(), cal(2));
    // Leaving January turns its title and its background grey, while February's title takes over
    // the black.
    EXPECT_EQ(labelColour(w<QLabel>("lbl1")), QColor(128, 128, 128));
    EXPECT_EQ(cal(1)->color(), QColor(192, 192, 192));
    EXPECT_EQ(labelColour(w<QLabel>("lbl2")), QColor(0, 0, 0));
}

TEST_F(YearView, EnteringTheHeaderGreysEveryMonthAndTheCommands)
{
    open();
    loadCalendar("0001", "01");
    // Picking a free day first proves that Include was enabled, so the checks below see it
    // switched off by entering the header and not merely never switched on.
    pickDay(4, 10);
    EXPECT_TRUE(w("sbtIncluir")->isEnabled());
    focus("speYear");
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(cal(m)->color(), QColor(192, 192, 192)) << m;
    for (const char* name : {"sbtIncluir", "sbtExcluir", "sbtVerificar", "sbtCalcAno",
                             "sbtCalcMes"})
        EXPECT_FALSE(w(name)->isEnabled()) << name;
    EXPECT_FALSE(action("mnuCalcAno")->isEnabled());
}

TEST_F(YearView, IncludeOnlyFromTheProcessingDateOnAndNeverOnADeliveryDay)
{
    addDays("0001", "01", {"2030-03-20"});
    open();
    loadCalendar("0001", "01");
    // Include needs a day from 15 March on that has no delivery yet. The month calculation follows
    // the day picked, not just its month: it is refused on 14 March and offered on the 15th, and a
    // delivery day such as the 20th doesn't block it. The year calculation stays on in all five
    // cases.
    const struct {
        int month, day;
        bool include, calcMes, calcAno;
    } cases[] = {
        {3, 14, false, false, true}, // the day before the processing date
        {3, 15, true, true, true},   // the processing date
        {3, 20, false, true, true},  // a delivery day
        {1, 31, false, false, true}, // an earlier month of the processing year
        {11, 2, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.day));
        pickDay(c.month, c.day);
        EXPECT_EQ(w("sbtIncluir")->isEnabled(), c.include);
        EXPECT_EQ(action("mnuIncluir")->isEnabled(), c.include);
        EXPECT_EQ(w("sbtCalcMes")->isEnabled(), c.calcMes);
        EXPECT_EQ(w("sbtCalcAno")->isEnabled(), c.calcAno);
        EXPECT_TRUE(w("sbtExcluir")->isEnabled());
        EXPECT_TRUE(w("sbtVerificar")->isEnabled()) << "Verify follows Delete";
        EXPECT_TRUE(cal(c.month)->showCurrentDay());
    }
}

TEST_F(YearView, EmptyCalendarOffersNeitherDeleteNorVerify)
{
    // No delivery days are added, so there is nothing to delete or verify, yet 3 June is free and
    // late enough to include.
    open();
    loadCalendar("0001", "01");
    pickDay(6, 3);
    EXPECT_FALSE(w("sbtExcluir")->isEnabled());
    EXPECT_FALSE(w("sbtVerificar")->isEnabled());
    EXPECT_TRUE(w("sbtIncluir")->isEnabled());
}

TEST_F(YearView, RecurringPeriodicityOffersOnlyTheYearCalculation)
{
    open();
    loadCalendar("0001", "03");
    // With periodicity 01 a day this late would offer the month calculation too, so its absence
    // here comes from periodicity 03.
    pickDay(6, 3);
    EXPECT_FALSE(w("sbtCalcMes")->isEnabled());
    EXPECT_FALSE(action("mnuCalcMes")->isEnabled());
    EXPECT_TRUE(w("sbtCalcAno")->isEnabled());
    EXPECT_TRUE(action("mnuCalcAno")->isEnabled());
}

TEST_F(YearView, AYearTypedDigitByDigitReloadsAtEachDigit)
{
    addDays("0001", "01", {"2030-08-01"});
    open();
    // Starting from 2029 means that the mark on 1 August 2030 can appear only through the typed
    // year.
    loadCalendar("0001", "01", 2029);
    focus("speYear");
    clearAndType("speYear", "");
    // Emptied after the field is cleared, so that the log counts just the loads caused by the
    // digits: one entry after the first, four after the last.
    ui().busyLog.clear();
    QWidget* edit = w<TSpinEdit>("speYear")->lineEdit();
    const char* digits[] = {"2", "20", "203", "2030"};
    for (int i = 0; i < 4; ++i) {
        // Types character i of "2030": at i = 2 that is '3', and the field then reads 203. Such
        // passing years must load without an error too.
        QTest::keyClick(edit, digits[3][i]);
        SCOPED_TRACE(digits[i]);
        EXPECT_EQ(cal(5)->year(), std::stoi(digits[i]));
        EXPECT_EQ(ui().busyLog.size(), static_cast<size_t>(i + 1));
        const std::string loading = "Recebendo Calendário de Compras do Servidor...";
        EXPECT_EQ(ui().busyLog.back(), std::make_pair(6, loading));
        // Each busy message has been taken down again by the time the key press returns.
        EXPECT_EQ(ui().busyDepth, 0);
    }
    EXPECT_TRUE(cal(8)->isMarked(kYear, 8, 1));
    EXPECT_TRUE(errors().empty());
}

TEST_F(YearView, VerifyReloadsWhatTheServerHolds)
{
    // One delivery day must exist from the start, because Verify is disabled on an empty calendar.
    addDays("0001", "01", {"2030-09-02"});
    open();
    loadCalendar("0001", "01");
    pickDay(9, 9);
    // Added behind the loaded screen's back: the 10th stays unmarked until Verify fetches the days
    // again.
    addDays("0001", "01", {"2030-09-10"});
    EXPECT_FALSE(cal(9)->isMarked(kYear, 9, 10));
    ASSERT_TRUE(action("mnuVerificar")->isEnabled());
    action("mnuVerificar")->trigger();
    EXPECT_TRUE(cal(9)->isMarked(kYear, 9, 10));
}

TEST_F(YearView, IniProcTwiceKeepsOneScreenAndItsHeader)
{
    open();
    clearAndType("medCdPeriodicidade", "02");
    open();
    EXPECT_EQ(h().mdiArea().subWindowList().size(), 1);
    // The typed 02 survives only if the second call reuses the open form; a new one would start
    // with this field empty.
    EXPECT_EQ(w<TMaskEdit>("medCdPeriodicidade")->text(), "02");
    EXPECT_EQ(h().package().findSymbol("boTelaCriada"), nullptr) << "private to the package";
}

TEST_F(YearView, ClosedScreenIsCreatedAfreshByTheNextIniProc)
{
    open();
    clearAndType("medCdPeriodicidade", "02");
    h().closeAll();
    EXPECT_EQ(form(), nullptr);
    open();
    ASSERT_NE(form(), nullptr);
    // The typed periodicity is gone with the old form, whereas the branch is filled in again on
    // opening.
    EXPECT_EQ(w<TMaskEdit>("medCdPeriodicidade")->text(), "");
    EXPECT_EQ(w<TMaskEdit>("medCdFilial")->text(), "0001");
}

// While the header names another calendar than the one loaded (typed or picked), the months
// show no days and no notes; back to the loaded one, or once the new one loads, they show its
// days. The header's rule holds meanwhile: no command that needs a selected day.
TEST_F(YearView, MonthsShowNoDaysWhileTheHeaderNamesAnotherCalendar)
{
    // The two calendars differ by one day, so the 8th stands for calendar 01 and the 9th for
    // calendar 02 throughout.
    addDays("0001", "01", {"2030-04-08"});
    addDays("0001", "02", {"2030-04-09"});
    open();
    loadCalendar("0001", "01");
    const auto shows = [this](int day) { return cal(4)->isMarked(kYear, 4, day); };
    const auto note = [this](int day) {
        return cal(4)->toolTipAt(cal(4)->dayRect(day).center()).toStdString();
    };
    ASSERT_TRUE(shows(8));
    ASSERT_FALSE(note(8).empty());
    const auto expectHeaderRule = [this] {
        for (const char* name : {"sbtIncluir", "sbtExcluir", "sbtVerificar", "sbtCalcAno"})
            EXPECT_FALSE(w(name)->isEnabled()) << name;
        EXPECT_TRUE(w("sbtExportar")->isEnabled());
    };

    // Typed.
    clearAndType("medCdPeriodicidade", "99");
    EXPECT_FALSE(shows(8));
    EXPECT_EQ(note(8), "");
    expectHeaderRule();
    clearAndType("medCdPeriodicidade", "01");
    EXPECT_TRUE(shows(8)) << "the header names the loaded calendar again";
    EXPECT_FALSE(note(8).empty());
    // The days are back, but the focus is still in the header, so the commands stay disabled.
    expectHeaderRule();
    clearAndType("medCdFilial", "0002");
    EXPECT_FALSE(shows(8));
    clearAndType("medCdFilial", "0001");
    EXPECT_TRUE(shows(8));

    // Picked with F9.
    focus("medCdFilial");
    // The answer is a row counted from zero, so 11 gives 0012. It must be queued before F9, which
    // uses it while the key is handled.
    ui().pickOneAnswers.push_back(11); // 0012, rescinded
    QTest::keyClick(w("medCdFilial"), Qt::Key_F9);
    ASSERT_EQ(w<TMaskEdit>("medCdFilial")->text(), "0012");
    EXPECT_FALSE(shows(8));
    EXPECT_EQ(note(8), "");
    EXPECT_TRUE(cal(4)->isEnabled()) << "a pick still enables the months";
    expectHeaderRule();
    ui().pickOneAnswers.push_back(0); // 0001
    QTest::keyClick(w("medCdFilial"), Qt::Key_F9);
    EXPECT_TRUE(shows(8));
    focus("medCdPeriodicidade");
    ui().pickOneAnswers.push_back(1); // 02
    QTest::keyClick(w("medCdPeriodicidade"), Qt::Key_F9);
    EXPECT_FALSE(shows(8));
    EXPECT_FALSE(shows(9)) << "not loaded yet";

    // Loaded: its days.
    leaveHeader();
    // Leaving the header is what loads calendar 02; until then neither calendar's day was shown.
    EXPECT_TRUE(errors().empty());
    EXPECT_FALSE(shows(8));
    EXPECT_TRUE(shows(9));
    EXPECT_FALSE(note(9).empty());
}

TEST_F(YearView, ConsultModeLoadsTheGivenBranchAndOffersNoChange)
{
    addDays("0003", "01", {"2030-04-08"});
    // This day would show up if the load used branch 0001, the one an ordinary opening fills in,
    // instead of the branch given.
    addDays("0001", "01", {"2030-04-09"});
    open(hostfw::Variant("0003"));
    EXPECT_EQ(w<TMaskEdit>("medCdFilial")->text(), "0003");
    EXPECT_EQ(w<QLineEdit>("edtNmFilial")->text(), "Filial Curitiba");
    EXPECT_FALSE(w("medCdFilial")->isEnabled());
    EXPECT_FALSE(w("btpFilial")->isEnabled());
    EXPECT_FALSE(w("lblFilial")->isEnabled());
    // The branch is passed empty because its field is disabled; the load takes the 0003 already
    // there.
    loadCalendar("", "01");
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(cal(4)->isMarked(kYear, 4, 8));
    EXPECT_FALSE(cal(4)->isMarked(kYear, 4, 9));
    // 20 April is free and after the processing date, so outside consult mode Include and both
    // calculations would be offered; what disables them is the mode.
    pickDay(4, 20);
    for (const char* name : {"sbtIncluir", "sbtExcluir", "sbtCalcAno", "sbtCalcMes",
                             "sbtExportar", "sbtAlterar", "sbtProcurar", "medCdFilial"})
        EXPECT_FALSE(w(name)->isEnabled()) << name;
    for (const char* name : {"mnuIncluir", "mnuExcluir", "mnuCalcAno", "mnuCalcMes",
                             "mnuExportar"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    EXPECT_TRUE(w("sbtVerificar")->isEnabled());
    EXPECT_TRUE(w("medCdPeriodicidade")->isEnabled());
    EXPECT_TRUE(w("speYear")->isEnabled());
}

TEST_F(YearView, ConsultModeShowsAndLoadsTheBranchOfTheLatestIniProc)
{
    addDays("0003", "01", {"2030-04-08"});
    addDays("0004", "01", {"2030-04-09"});
    open(hostfw::Variant("0003"));
    loadCalendar("", "01");
    open(hostfw::Variant("0004"));
    EXPECT_EQ(w<TMaskEdit>("medCdFilial")->text(), "0004") << "the header names what it shows";
    EXPECT_EQ(w<QLineEdit>("edtNmFilial")->text(), "Filial Porto Alegre");
    EXPECT_FALSE(w("medCdFilial")->isEnabled());
    // Checked before any further load, so the second opening itself must have replaced the days of
    // 0003 with those of 0004.
    EXPECT_FALSE(cal(4)->isMarked(kYear, 4, 8)) << "loaded again at once";
    EXPECT_TRUE(cal(4)->isMarked(kYear, 4, 9));
    loadCalendar("", "01");
    EXPECT_TRUE(cal(4)->isMarked(kYear, 4, 9));
}

} // namespace
} // namespace cmptest
