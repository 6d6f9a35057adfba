/*
 * Drives the header of the calendar screen, its branch, periodicity and year, by typing, leaving
 * fields and picking from lists. A field goes through filtering while typed, padding when left,
 * and then a lookup that either fills the name beside it or shows a message and returns the focus.
 * Alongside the field texts the tests read stCDFILIAL and stCDPERIENTR, which hold the last
 * accepted codes and can differ from what is typed. The months become usable only after a complete
 * header has loaded.
 */
#include "tests/calendar/calendar_fixture.h"

#include "platform/ui/tdb_calendar.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tspin_edit.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using hostfw::TMaskEdit;
using hostfw::TSpinEdit;

namespace cmptest {
namespace {

using Header = CalendarScreenTest;
using ::testing::ElementsAre;

TEST_F(Header, FirstActivationTakesTheProcessingBranchAndTheCurrentYear)
{
    open();
    EXPECT_EQ(w<TMaskEdit>("medCdFilial")->text(), "0001");
    EXPECT_EQ(w<QLineEdit>("edtNmFilial")->text(), QString::fromUtf8("Matriz São Paulo"));
    EXPECT_EQ(var("stCDFILIAL"), "0001");
    // The year is taken from the system clock here, not from the fixture's kYear.
    EXPECT_EQ(w<TSpinEdit>("speYear")->value(), hostfw::Date::today().year());
    for (int m = 1; m <= 12; ++m) {
        EXPECT_EQ(cal(m)->month(), m);
        EXPECT_EQ(cal(m)->day(), 1);
        EXPECT_FALSE(cal(m)->isEnabled()) << "nothing loaded yet";
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(Header, LeavingTheHeaderWithoutPeriodicityAsksForItThenGoesOn)
{
    open();
    focus("medCdPeriodicidade");
    leaveHeader();
    EXPECT_THAT(errors(), ElementsAre("Periodicidade deve ser informada."));
    EXPECT_EQ(focused(), w("medCdPeriodicidade"));
    EXPECT_FALSE(cal(1)->isEnabled());

    // After the abort the screen goes on: mended, the header loads.
    clearShown();
    loadCalendar("0001", "01");
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(cal(1)->isEnabled());
}

// An empty field is tolerated while the focus moves within the header and refused once the header
// is left. Branch and periodicity are both empty at that point, yet only the branch is reported:
// the first refusal ends the validation.
TEST_F(Header, LeavingAnEmptyFieldAloneSaysNothing)
{
    open();
    clearAndType("medCdFilial", "");
    focus("medCdPeriodicidade");
    focus("speYear");
    EXPECT_TRUE(errors().empty());
    leaveHeader();
    EXPECT_THAT(errors(), ElementsAre("Filial deve ser informada."));
    EXPECT_EQ(focused(), w("medCdFilial"));
}

// Two steps at two moments: "b" turns into "B" as it is typed, and into "0B" only when the field
// is left. The lookup uses the padded code, which is not registered.
TEST_F(Header, OneLetterPeriodicityIsUpperCasedThenPaddedOnLeaving)
{
    open();
    clearAndType("medCdPeriodicidade", "b");
    EXPECT_EQ(w<TMaskEdit>("medCdPeriodicidade")->text(), "B");
    focus("speYear");
    EXPECT_EQ(w<TMaskEdit>("medCdPeriodicidade")->text(), "0B");
    EXPECT_THAT(errors(), ElementsAre("Periodicidade não cadastrada."));
    EXPECT_EQ(focused(), w("medCdPeriodicidade"));
}

TEST_F(Header, PeriodicityKeysOtherThanLettersAndDigitsAreDropped)
{
    open();
    clearAndType("medCdPeriodicidade", "-1");
    // The minus sign is dropped at the keystroke, so the "1" is what gets padded to "01" on
    // leaving.
    EXPECT_EQ(w<TMaskEdit>("medCdPeriodicidade")->text(), "1");
    focus("speYear");
    EXPECT_EQ(w<TMaskEdit>("medCdPeriodicidade")->text(), "01") << "digits are left to Ajusta";
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(w<QLineEdit>("edtNmServico")->text(), "Semanal");
    EXPECT_EQ(var("stCDPERIENTR"), "01");
}

TEST_F(Header, UnknownBranchIsRefusedAfterPadding)
{
    open();
    clearAndType("medCdFilial", "99");
    focus("medCdPeriodicidade");
    EXPECT_EQ(w<TMaskEdit>("medCdFilial")->text(), "0099");
    EXPECT_THAT(errors(), ElementsAre("Filial não cadastrada."));
    EXPECT_EQ(focused(), w("medCdFilial"));
    // A refused code stays in the field but does not replace the accepted branch.
    EXPECT_EQ(var("stCDFILIAL"), "0001");
}

TEST_F(Header, RescindedBranchCanBePickedButNotLeft)
{
    open();
    focus("medCdFilial");
    ui().pickOneAnswers.push_back(11); // 0012, the rescinded branch, in code order
    QTest::keyClick(w("medCdFilial"), Qt::Key_F9);
    // F9 must produce the list and nothing more; a second entry would be a message about the pick.
    ASSERT_EQ(ui().shown.size(), 1u);
    const hostfw::ListTable& list = ui().shown[0].table;
    ASSERT_EQ(list.notes.size(), 12u);
    EXPECT_EQ(list.rows[11][0], "0012");
    EXPECT_TRUE(list.rows[11][1].ends_with(" (rescindida)")) << "marked where it is offered";
    EXPECT_EQ(list.notes[11], "Filial com contrato rescindido.");
    EXPECT_FALSE(list.rows[10][1].ends_with(" (rescindida)"));
    EXPECT_EQ(list.notes[10], "");
    EXPECT_EQ(w<TMaskEdit>("medCdFilial")->text(), "0012");
    // Picking accepts the rescinded branch into the variable without complaint. The refusal waits
    // until the focus leaves the field, which the next step provokes.
    EXPECT_EQ(var("stCDFILIAL"), "0012");
    EXPECT_TRUE(errors().empty());

    focus("medCdPeriodicidade");
    EXPECT_THAT(errors(), ElementsAre("Filial com contrato rescindido."));
    EXPECT_EQ(focused(), w("medCdFilial"));
}

// A click on a day that leaves a refused header field: its message once, the focus back in
// the field, and nothing else (no day moved, no month selected). Mended, the same click works.
TEST_F(Header, ClickOnADayLeavingARefusedFieldOnlyShowsItsMessageOnce)
{
    const struct {
        const char* field;
        const char* typed;
        const char* mended;
        const char* message;
        int day; // clicked in June
    } cases[] = {
        {"medCdFilial", "0012", "0001", "Filial com contrato rescindido.", 20},
        {"medCdFilial", "99", "0001", "Filial não cadastrada.", 21},
        {"medCdPeriodicidade", "99", "01", "Periodicidade não cadastrada.", 22},
    };
    // The month in use is painted with the palette's base colour, so comparing colours tells
    // whether a month is selected.
    const QColor window = QApplication::palette().color(QPalette::Base);
    open();
    loadCalendar("0001", "01");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        pickDay(4, 10);
        // Taken after the pick in April and before the refused click, so a day moved in any month
        // would show up.
        std::vector<int> daysBefore;
        for (int m = 1; m <= 12; ++m)
            daysBefore.push_back(cal(m)->day());
        clearAndType(c.field, c.typed);
        clearShown();
        std::vector<QWidget*> focusAtMessage;
        // Notes the focus at the moment a message appears. A single entry holding the field proves
        // both that there was one message and that the focus was already back when it showed.
        ui().onShown = [&](const auto&) { focusAtMessage.push_back(focused()); };
        // Each case clicks its own June day so that a wrong move is visible. In the second case
        // June still stands on 20 from the first, and the click is on 21.
        pickDay(6, c.day);
        // The callback holds a reference to a vector of this loop pass, so it must be removed
        // before the pass ends.
        ui().onShown = nullptr;
        EXPECT_THAT(errors(), ElementsAre(c.message));
        EXPECT_THAT(focusAtMessage, ElementsAre(w(c.field)));
        EXPECT_EQ(focused(), w(c.field));
        // April is included: although it was picked before, it must not look selected once the
        // header field has been typed in.
        for (int m = 1; m <= 12; ++m) {
            EXPECT_EQ(cal(m)->day(), daysBefore[m - 1]) << "month " << m;
            EXPECT_NE(cal(m)->color(), window) << "month " << m;
        }

        clearAndType(c.field, c.mended);
        clearShown();
        pickDay(6, c.day);
        EXPECT_TRUE(errors().empty());
        EXPECT_EQ(focused(), cal(6));
        EXPECT_EQ(cal(6)->day(), c.day);
        EXPECT_EQ(cal(6)->color(), window);
    }
}

TEST_F(Header, PeriodicityWithoutDeliveryDaysShowsItsNameThenIsRefused)
{
    open();
    // Periodicity 01 is accepted first so that there is a previous value, which the refusal of 05
    // must leave in stCDPERIENTR. The name of 05 is shown all the same, because the code exists
    // and only its delivery days are missing.
    clearAndType("medCdPeriodicidade", "01");
    focus("speYear");
    clearAndType("medCdPeriodicidade", "05");
    focus("speYear");
    EXPECT_EQ(w<QLineEdit>("edtNmServico")->text(), "Sem dias de entrega");
    EXPECT_THAT(errors(),
                ElementsAre("Não há dia de entrega cadastrado para esta periodicidade."));
    EXPECT_EQ(focused(), w("medCdPeriodicidade"));
    EXPECT_EQ(var("stCDPERIENTR"), "01") << "the previous periodicity stays";
}

TEST_F(Header, YearOutOfRangeOrEmptyIsRefusedOnLeavingTheHeader)
{
    const struct {
        const char* typed;
        const char* message;
    } cases[] = {
        {"0", "Ano informado deve estar entre '0001' e '9999'."},
        {"0000", "Ano informado deve estar entre '0001' e '9999'."},
        {"", "Ano deve ser informado."},
    };
    open();
    // With a valid periodicity in place, the year is the only thing left to refuse.
    clearAndType("medCdPeriodicidade", "01");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        clearShown();
        clearAndType("speYear", c.typed);
        leaveHeader();
        EXPECT_THAT(errors(), ElementsAre(c.message));
        EXPECT_EQ(focused(), w("speYear"));
    }
}

TEST_F(Header, SignAndExponentKeysDoNothingInTheYear)
{
    open();
    // Without the signs and the letters e and E, the digits 2, 0, 3 and 0 remain.
    clearAndType("speYear", "2-0+3e0E");
    EXPECT_EQ(w<TSpinEdit>("speYear")->text(), "2030");
}

TEST_F(Header, ShortYearIsPaddedWhenLeft)
{
    open();
    clearAndType("speYear", "24");
    focus("medCdPeriodicidade");
    // Padding is with zeros and no century is assumed: 24 means the year 24, not 2024.
    EXPECT_EQ(w<TSpinEdit>("speYear")->text(), "0024");
}

TEST_F(Header, PeriodicityListShowsTheDayTypeTexts)
{
    open();
    focus("medCdPeriodicidade");
    ui().pickOneAnswers.push_back(2); // 03, recurring
    QTest::keyClick(w("medCdPeriodicidade"), Qt::Key_F9);
    ASSERT_FALSE(ui().shown.empty());
    const hostfw::ListTable& table = ui().shown.back().table;
    // Guards the fixed indexes below, which read the first three rows.
    ASSERT_GE(table.rows.size(), 3u);
    std::vector<std::string> types;
    // The day type is the last column of the list, whatever number of columns comes before it.
    for (const auto& row : table.rows)
        types.push_back(row.back());
    EXPECT_EQ(types[0], "Semana");
    EXPECT_EQ(types[1], "Mês");
    EXPECT_EQ(types[2], "Recorrente - Semanal");
    EXPECT_EQ(w<TMaskEdit>("medCdPeriodicidade")->text(), "03");
    EXPECT_EQ(var("stCDPERIENTR"), "03");
}

} // namespace
} // namespace cmptest
