/*
 * Provides the steps shared by the listing tests: a fresh harness with known calendar days for
 * each test, opening the listing, and typing into its fields. The listing is modal, so a test
 * cannot simply open it and go on. withListing queues a script that runs while the screen is up,
 * and the form is available only during that time. Further helpers read the package's variables
 * and the log of what was shown.
 */
#include "tests/listing/listing_fixture.h"

#include "platform/db/connection.h"
#include "platform/db/params.h"
#include "platform/ui/tdate_edit_plus.h"
#include "platform/ui/tmask_edit.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTest>

using hostfw::TMaskEdit;

namespace listingtest {

using hostfw::db::Params;

namespace {

// One delivery day to insert; the year is missing because kYear is added on insertion.
struct Day {
    const char* branch;
    const char* periodicity;
    int month;
    int day;
};

// The row for 29 February needs kYear to be a leap year.
const Day kDays[] = {
    {"0001", "01", 1, 15}, {"0001", "01", 2, 29}, {"0001", "01", 3, 1}, {"0001", "02", 4, 1},
    {"0001", "04", 2, 3},  {"0002", "01", 2, 10}, {"0003", "02", 2, 20}, {"0004", "01", 2, 5},
    {"0007", "01", 2, 12},
};

} // namespace

// Inserts the rows of kDays, binding branch, periodicity and date anew for each one.
void ListingTest::addTestDays(hostfw::db::Connection& c)
{
    for (const Day& d : kDays)
        c.execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM)"
                  " VALUES (:F, :P, :D, 'M')",
                  Params()
                      .set("F", d.branch)
                      .set("P", d.periodicity)
                      .set("D", hostfw::Date(kYear, d.month, d.day)));
}

void ListingTest::SetUp()
{
    // Each test gets its own harness, so that rows it changes or deletes do not reach the next
    // test.
    m_harness = std::make_unique<hostfw::test::ModuleHarness>();
    // The days go in before the calendar screen is opened, so that it finds them already there.
    addTestDays(h().db());
    h().mainWindow().resize(1200, 900);
    ASSERT_NE(h().openCalendarScreen(hostfw::Variant::null()), nullptr);
}

void ListingTest::TearDown()
{
    m_harness.reset();
}

// Opens the listing with the print button and runs body while it is shown. The click returns only
// when the modal screen is done, so the result is known afterwards: true if body was reached,
// false if the screen did not open or was not the expected one.
bool ListingTest::withListing(const std::function<void(TfrmDadosGerRel& form)>& body)
{
    bool ran = false;
    // The script refers to local variables of this function, which works because it runs inside
    // the click below.
    ui().modalScripts.push_back([&](hostfw::ModalForm& modal) {
        auto* screen = dynamic_cast<TfrmDadosGerRel*>(&modal);
        // A failed ASSERT leaves only this script, not withListing; ran then stays false and tells
        // the caller.
        ASSERT_NE(screen, nullptr);
        m_form = screen;
        screen->activateWindow();
        // Focus changes and key presses need an active window, so body must not start earlier.
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
        QApplication::processEvents();
        // Set before body runs, so a check that fails inside body does not look like a listing
        // that never opened.
        ran = true;
        body(*screen);
    });
    QWidget* print = h().find("sbtImprimir");
    // ASSERT cannot be used in a function that returns a value, hence the check here and the
    // separate test before the click.
    EXPECT_NE(print, nullptr);
    if (print)
        QTest::mouseClick(print, Qt::LeftButton, {}, print->rect().center());
    QApplication::processEvents();
    // The form is valid only while the script runs, so the pointer is dropped at once.
    m_form = nullptr;
    return ran;
}

QString ListingTest::focusedName() const
{
    QWidget* f = focused();
    return f ? f->objectName() : QString();
}

void ListingTest::choose(const char* radioName)
{
    click(radioName);
}

// Replaces the whole code by key presses, so that the field's own edit handling runs. With leave
// set, the focus then moves on, which triggers the look-up of the code.
void ListingTest::typeGrouping(const QString& code, bool leave)
{
    auto* field = w<TMaskEdit>("medAgrupFilial");
    focus(field);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    // In a masked field the digits go in at the cursor, so it has to stand at the first position.
    field->setCursorPosition(0);
    QTest::keyClicks(field, code);
    if (leave)
        focus("rbtListaFili");
}

void ListingTest::setMonths(const QString& first, const QString& last)
{
    setMonthText("depIni", first);
    setMonthText("depFim", last);
}

// Prepares the report's parameters without values and lets the screen's BeforeGetQueryParams fill
// them, so a test can check the query's input without printing.
Params ListingTest::reportParams()
{
    Params p;
    p.add("P_IN_LIM_SEG", hostfw::FieldType::Integer);
    p.add("L_LST_FILIAL");
    p.add("L_LST_PERI");
    p.add("P_DTINI", hostfw::FieldType::DateTime);
    p.add("P_DTFIM", hostfw::FieldType::DateTime);
    bool cancel = false;
    form().rpddPadrao.BeforeGetQueryParams(p, cancel);
    // The handler could stop the report through this flag, so it must still be false.
    EXPECT_FALSE(cancel);
    return p;
}

// Returns a reference to the package's own variable, so a test can set it as well as read it.
std::string& ListingTest::var(const char* name) const
{
    return *m_harness->variable<std::string>(name);
}

bool ListingTest::primVez() const
{
    return *m_harness->variable<bool>("boPrimVez");
}

void ListingTest::answerPickMany(std::vector<std::string> codes)
{
    ScreenDriver::answerPickMany(ui(), std::move(codes), PickMatch::FirstColumn);
}

// Returns copies in the order shown, so the result stays valid when the log is cleared later.
std::vector<hostfw::test::ScriptedHostUi::Shown>
ListingTest::shownOf(const std::string& kind) const
{
    std::vector<hostfw::test::ScriptedHostUi::Shown> out;
    for (const auto& s : m_harness->ui().shown)
        if (s.kind == kind)
            out.push_back(s);
    return out;
}

} // namespace listingtest
