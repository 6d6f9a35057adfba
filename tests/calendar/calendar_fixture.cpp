/*
 * Prepares a database and a calendar screen for each test and gives the tests short ways to drive
 * and inspect them. SetUp must run first, as the other helpers work through the harness it
 * creates; a test then usually calls open, loadCalendar and an action, and compares the screen
 * with what days reads from the database. days and addDays go to the tables directly, not through
 * the screen.
 */
#include "tests/calendar/calendar_fixture.h"

#include "platform/db/connection.h"
#include "platform/ui/tdb_calendar.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QTest>

#include "platform/ui/tspin_edit.h"

using hostfw::TDBCalendar;

namespace cmptest {

using hostfw::db::Params;

CalendarScreenTest::CalendarScreenTest(hostfw::test::ModuleHarness::Options options)
    : m_options(options)
{
}

// The options are built in a lambda called on the spot because the base constructor needs them
// before this body runs.
BranchModeTest::BranchModeTest()
    : CalendarScreenTest([] {
          hostfw::test::ModuleHarness::Options o;
          o.moduFili = true;
          return o;
      }())
{
}

void CalendarScreenTest::SetUp()
{
    m_harness = std::make_unique<hostfw::test::ModuleHarness>(m_options);
    const hostfw::Date proc(kYear, kProcMonth, kProcDay);
    // No WHERE: the processing date of all branches becomes 15 March 2030.
    h().db().execute("UPDATE FILIAL SET DTPROC = :D", Params().set("D", proc));
    h().db().execute("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES ('0001', :D)",
                     Params().set("D", hostfw::Date(kYear, 5, 2)));
    h().mainWindow().resize(1500, 1100);
}

void CalendarScreenTest::TearDown()
{
    m_harness.reset();
}

QWidget* CalendarScreenTest::open(const hostfw::Variant& value)
{
    return h().openCalendarScreen(value);
}

QWidget* CalendarScreenTest::form() const
{
    return m_harness->find(QStringLiteral("frmCaleComp"));
}

QAction* CalendarScreenTest::action(const char* name) const
{
    // ASSERT_NE cannot be used in a function that returns a value, so a missing action is recorded
    // as a failure and null is returned.
    auto* item = form()->findChild<QAction*>(QString::fromUtf8(name));
    EXPECT_NE(item, nullptr) << name;
    return item;
}

TDBCalendar* CalendarScreenTest::cal(int month) const
{
    // Month 4 is the control dbc4.
    return w<TDBCalendar>(("dbc" + std::to_string(month)).c_str());
}

void CalendarScreenTest::leaveHeader()
{
    focus("scbFormulario");
}

void CalendarScreenTest::loadCalendar(const QString& branch, const QString& periodicity,
                                      int year)
{
    // An empty branch leaves the field as it is, for screens opened on a given branch.
    if (!branch.isEmpty())
        clearAndType("medCdFilial", branch);
    clearAndType("medCdPeriodicidade", periodicity);
    clearAndType("speYear", QString::number(year));
    leaveHeader();
}

void CalendarScreenTest::pickDay(int month, int day)
{
    // The class name is needed: this method hides the driver's of the same name.
    ScreenDriver::pickDay(*cal(month), day);
}

std::vector<std::string> CalendarScreenTest::days(const std::string& branch,
                                                  const std::string& periodicity)
{
    // The range is that of kYear whatever year the screen shows, so days calculated for another
    // year do not appear.
    const hostfw::DataPacket p = h().db().select(
        "SELECT DTENTREGA FROM CALECOMP WHERE CDFILIAL = :F AND CDPERIENTR = :P"
        " AND DTENTREGA >= :A AND DTENTREGA <= :B ORDER BY DTENTREGA",
        Params()
            .set("F", branch)
            .set("P", periodicity)
            .set("A", hostfw::Date(kYear, 1, 1))
            .set("B", hostfw::Date(kYear, 12, 31)));
    std::vector<std::string> out;
    for (const hostfw::Row& row : p.rows)
        out.push_back(row.front().toDate().iso());
    return out;
}

void CalendarScreenTest::addDays(const std::string& branch, const std::string& periodicity,
                                 const std::vector<std::string>& isoDays)
{
    // Each text must be a valid ISO date; origin M marks the day as entered by hand.
    for (const std::string& day : isoDays)
        h().db().execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM)"
                         " VALUES (:F, :P, :D, 'M')",
                         Params()
                             .set("F", branch)
                             .set("P", periodicity)
                             .set("D", *hostfw::Date::parseIso(day)));
    // As every write of CALECOMP must: the servers' answer cache checks this version.
    h().db().execute("UPDATE CALEVERS SET NRVERSAO = NRVERSAO + 1 WHERE CDFILIAL = :F",
                     Params().set("F", branch));
}

std::string CalendarScreenTest::var(const char* name) const
{
    return *m_harness->variable<std::string>(name);
}

} // namespace cmptest
