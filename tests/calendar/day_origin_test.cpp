/*
 * Checks what the calendar screen tells about a delivery day: the tool tip and mark built from its
 * CALECOMP row, the order deadline added to that tip, and the holiday rule shown by the title.
 * Tests write rows straight into the database or add a day on the screen, then read the month
 * calendars back through tipOf and dayNote. Database changes have to come before the loadCalendar
 * that is meant to show them. Tips are compared as whole texts, line breaks included, except where
 * the time of the run is part of them.
 */
#include "tests/calendar/calendar_fixture.h"

#include "platform/core/date.h"
#include "platform/ui/tdb_calendar.h"

#include <QLabel>

namespace cmptest {
namespace {

using DayOrigin = CalendarScreenTest;
using hostfw::TDBCalendar;
using Mark = TDBCalendar::DayMark;

// Asks for the tip at the centre of the day's cell, so the lookup by position is exercised
// together with the text.
QString tipOf(TDBCalendar* calendar, int day)
{
    return calendar->toolTipAt(calendar->dayRect(day).center());
}

TEST_F(DayOrigin, EachDeliveryDayTellsWhereItCameFrom)
{
    struct Row {
        const char* name;
        const char* day;
        const char* origin;
        const char* ruleDay;
        const char* fromBranch;
        const char* op;
        const char* changed;
        QString tip;
        Mark mark;
    };
    // A null pointer becomes a NULL column. Moved goes with a rule day, whether the row was
    // calculated or exported: 7 May with rule day 5 May is Moved, 6 May without one has no mark.
    // The exported text carries its date and operator within the sentence, so the 17:40 is not
    // shown, while a calculated day gets a second line with the time.
    const std::vector<Row> rows{
        {"calculated, from before the stamp", "2030-05-06", "C", nullptr, nullptr, nullptr,
         nullptr, QStringLiteral("Calculado"), Mark::None},
        {"calculated and moved", "2030-05-07", "C", "2030-05-05", nullptr, "COMPRAS",
         "2030-03-20 08:05:00",
         QStringLiteral("Calculado, transferido do feriado de 05/05/2030\n"
                        "Última alteração em 20/03/2030 08:05 por COMPRAS"),
         Mark::Moved},
        {"exported", "2030-05-08", "E", nullptr, "0002", "DEMO", "2030-03-18 17:40:00",
         QStringLiteral("Exportado da filial 0002 em 18/03/2030 por DEMO"), Mark::None},
        {"exported and moved", "2030-05-09", "E", "2030-05-01", "0002", "DEMO",
         "2030-03-18 17:40:00",
         QStringLiteral("Exportado da filial 0002 em 18/03/2030 por DEMO, transferido do "
                        "feriado de 01/05/2030"),
         Mark::Moved},
        {"by hand, from before the stamp", "2030-05-10", "M", nullptr, nullptr, nullptr,
         nullptr, QStringLiteral("Incluído manualmente"), Mark::Manual},
    };
    for (const Row& r : rows) {
        hostfw::db::Params p;
        p.set("D", *hostfw::Date::parseIso(r.day)).set("O", r.origin);
        // The parameter is added with its type before any value, because the statement names :R in
        // every row, including those that have no rule day.
        p.add("R", hostfw::FieldType::Date);
        if (r.ruleDay)
            p.paramByName("R").setAsDate(*hostfw::Date::parseIso(r.ruleDay));
        p.add("F").setValue(r.fromBranch ? hostfw::Variant(r.fromBranch) : hostfw::Variant());
        p.add("OP").setValue(r.op ? hostfw::Variant(r.op) : hostfw::Variant());
        p.add("T", hostfw::FieldType::DateTime);
        if (r.changed)
            p.paramByName("T").setAsDateTime(*hostfw::DateTime::parseIso(r.changed));
        h().db().execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM,"
                         " DTORIGEM, CDFILIORIG, CDOPERULTALT, DTULTALT)"
                         " VALUES ('0001', '01', :D, :O, :R, :F, :OP, :T)",
                         p);
    }
    open();
    loadCalendar("0001", "01");
    ASSERT_TRUE(errors().empty());
    // The day number alone picks the cell in month 5, so the rows must stay in May and on
    // different days.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int day = hostfw::Date::parseIso(r.day)->day();
        ASSERT_TRUE(cal(5)->isMarked(kYear, 5, day));
        EXPECT_EQ(tipOf(cal(5), day), r.tip);
        EXPECT_EQ(cal(5)->dayNote(kYear, 5, day).mark, r.mark);
    }
    EXPECT_TRUE(tipOf(cal(5), 11).isEmpty()) << "not a delivery day";
}

TEST_F(DayOrigin, ADayAddedOnTheScreenNamesTheOperatorAndRemovedDaysLoseTheirNote)
{
    open();
    loadCalendar("0001", "01");
    pickDay(4, 10);
    click("sbtIncluir");
    click("sbtConfirmar");
    ASSERT_TRUE(errors().empty());
    const QString tip = tipOf(cal(4), 10);
    // Only the start and the end of the tip are compared: the text between them is the moment of
    // the confirmation, which differs from run to run.
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Incluído manualmente\nÚltima alteração em ")))
        << tip.toStdString();
    EXPECT_TRUE(tip.endsWith(QStringLiteral(" por DEMO"))) << tip.toStdString();
    EXPECT_EQ(cal(4)->dayNote(kYear, 4, 10).mark, Mark::Manual);

    // Another year: only its own days carry notes.
    clearAndType("speYear", "2031");
    // Asks again for 10 April of the first year: its note must be gone once the calendars show
    // 2031.
    EXPECT_TRUE(cal(4)->dayNote(kYear, 4, 10).toolTip.isEmpty());
}

TEST_F(DayOrigin, TheOrderDeadlineFollowsTheOriginAndIsMarkedWhenPassed)
{
    // One working day before: a holiday on the Friday sends Monday's order to Thursday; the
    // branch's processing date past the next Friday makes that deadline late.
    h().db().execute("UPDATE PERIENTR SET QTDIASANTEC = 1 WHERE CDPERIENTR = '01'");
    h().db().execute("UPDATE FILIAL SET DTPROC = '2030-05-20' WHERE CDFILIAL = '0001'");
    h().db().execute("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES ('0001', '2030-05-10')");
    for (const char* day : {"2030-05-13", "2030-05-20", "2030-05-27"})
        h().db().execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM)"
                         " VALUES ('0001', '01', :D, 'M')",
                         hostfw::db::Params().set("D", *hostfw::Date::parseIso(day)));
    open();
    loadCalendar("0001", "01");
    ASSERT_TRUE(errors().empty()) << errors().front();
    // The 13th, 20th and 27th are Mondays. The holiday on Friday 10 pushes the first deadline to
    // Thursday 9; the others fall on Fridays 17 and 24. Against the processing date of 20 May, 9
    // and 17 have passed and 24 has not.
    EXPECT_EQ(tipOf(cal(5), 13),
              QStringLiteral("Incluído manualmente\nPedido até 09/05/2030 (vencido)"));
    EXPECT_EQ(tipOf(cal(5), 20),
              QStringLiteral("Incluído manualmente\nPedido até 17/05/2030 (vencido)"));
    EXPECT_EQ(tipOf(cal(5), 27), QStringLiteral("Incluído manualmente\nPedido até 24/05/2030"));

    // Without a lead time the tool tip is the origin alone.
    h().db().execute("UPDATE PERIENTR SET QTDIASANTEC = 0 WHERE CDPERIENTR = '01'");
    // The lead time was changed behind the screen, so the calendar is loaded again before its tip
    // is read.
    loadCalendar("0001", "01");
    EXPECT_EQ(tipOf(cal(5), 27), QStringLiteral("Incluído manualmente"));
}

TEST_F(DayOrigin, ThePeriodicitysHolidayRuleIsShownBesideItsTitle)
{
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("04"), QStringLiteral("Feriado: próximo dia útil")},
        {QStringLiteral("06"), QStringLiteral("Feriado: dia útil anterior")},
        {QStringLiteral("07"), QStringLiteral("Feriado: sem entrega")},
        {QStringLiteral("08"), QStringLiteral("Feriado: dia útil mais próximo")},
        {QStringLiteral("01"), QStringLiteral("Entrega também em feriado")},
    };
    // Periodicity 08 is added for the closest-day rule. It gets a DIASENTR row as well, since the
    // header refuses a periodicity without delivery days.
    h().db().executeScript("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDDIANUTIL, IDTIPODIA,"
                           " IDREGRAFERI) VALUES ('08', 'Mais próximo', 'S', 'S', 'C');"
                           "INSERT INTO DIASENTR (CDPERIENTR, NRDIAENTR) VALUES ('08', 3)");
    open();
    for (const auto& [peri, text] : cases) {
        SCOPED_TRACE(peri.toStdString());
        // The same screen loads one periodicity after another, so a text left over from the
        // previous rule would fail the next case.
        loadCalendar("0001", peri);
        EXPECT_EQ(w<QLabel>("lblRegraFeriado")->text(), text);
    }
    EXPECT_TRUE(errors().empty());
}

} // namespace
} // namespace cmptest
