// What a screen reader gets from a month calendar, read through Qt's accessibility interfaces
// in-process: the month as a table of day cells, each named by its date and described by its
// marks, and the announcements when the current day moves.
#include "platform/ui/calendar_accessible.h"

#include "platform/data/client_data_set.h"
#include "platform/data/data_source.h"
#include "platform/ui/tdb_calendar.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>

#include <gtest/gtest.h>

#include <vector>

using hostfw::TDBCalendar;

namespace {

using hostfw::Date;
using hostfw::FieldType;

// Holds copies, since a QAccessibleEvent is valid only while the handler runs. The changed flags
// say which states flipped, not their new values, and stay empty for events other than
// StateChanged.
struct Seen {
    QAccessible::Event type;
    QString name;
    QAccessible::State changed;
};
// Qt's update handler is a bare function pointer with no room for context, so the fixture's list
// is reached through this global. Null means record nothing; listen() sets it and TearDown()
// clears it.
std::vector<Seen>* g_seen = nullptr;

void recordEvent(QAccessibleEvent* event)
{
    if (!g_seen)
        return;
    QAccessibleInterface* iface = event->accessibleInterface();
    // The name is read while the event is delivered, so it shows what the calendar answers at that
    // moment. An event without an interface is still recorded, with an empty name.
    Seen s{event->type(), iface ? iface->text(QAccessible::Name) : QString(), {}};
    // The cast holds only for this event type; other events are not QAccessibleStateChangeEvent
    // objects.
    if (event->type() == QAccessible::StateChanged)
        s.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    g_seen->push_back(s);
}

// As a screen reader's bridge does: Qt hands events on only while accessibility is active.
void setAccessibilityActive(bool on)
{
    if (QPlatformAccessibility* a = QGuiApplicationPrivate::platformIntegration()->accessibility())
        a->setActive(on);
}

// Starts each test on 3 January 2028, with the 3rd, 4th and 5th bound as data, notes on the first
// two, and keyboard focus outside the calendar, so that taking focus is a step the test makes
// itself.
class CalendarAccessibleTest : public testing::Test {
protected:
    void SetUp() override
    {
        hostfw::DataPacket p;
        p.fields = {hostfw::makeField("CDFILIAL", FieldType::String, 4),
                    hostfw::makeField("DTENTREGA", FieldType::DateTime, 0)};
        for (const Date& d : {Date(2028, 1, 3), Date(2028, 1, 4), Date(2028, 1, 5)})
            p.rows.push_back({hostfw::Variant("0001"), hostfw::Variant(d)});
        cds.setData(p);
        source.setDataSet(&cds);
        // The window is the parent, yet TearDown() deletes the calendar first; a deleted child
        // leaves its parent, so it is not freed twice, and it is gone before the source and data
        // set it reads.
        cal = new TDBCalendar(&window);
        cal->setObjectName(QStringLiteral("dbc1"));
        cal->setDataSource(&source);
        cal->setDataField("DTENTREGA");
        cal->setDate(2028, 1, 3);
        cal->setDayNote(2028, 1, 3, {QStringLiteral("Incluído manualmente"),
                                     TDBCalendar::DayMark::Manual});
        cal->setDayNote(2028, 1, 4, {QStringLiteral("Calculado, transferido"),
                                     TDBCalendar::DayMark::Moved});
        cal->resize(cal->sizeHint());
        other = new QLineEdit(&window);
        other->move(0, 200);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        // A widget has keyboard focus only in the active window, so without this wait the focus
        // checks would depend on timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
    }
    void TearDown() override
    {
        // The handler goes before the calendar is deleted, so that nothing sent during destruction
        // is recorded.
        QAccessible::installUpdateHandler(nullptr);
        setAccessibilityActive(false);
        g_seen = nullptr;
        delete cal;
    }

    // Listens as an assistive technology would, from here on.
    void listen()
    {
        ASSERT_NE(table(), nullptr);
        ASSERT_NE(QGuiApplicationPrivate::platformIntegration()->accessibility(), nullptr);
        seen.clear();
        // The list is emptied and reachable before the handler is installed and accessibility
        // turned on, so events raised by the activation itself are recorded as well.
        g_seen = &seen;
        QAccessible::installUpdateHandler(recordEvent);
        setAccessibilityActive(true);
    }

    QAccessibleInterface* table() const { return QAccessible::queryAccessibleInterface(cal); }
    QAccessibleInterface* cell(int day) const
    {
        return hostfw::calendar_accessible::cellOf(*cal, day);
    }
    // Searches the whole list, not just its last entry, so a test clears seen before the step it
    // wants to check.
    bool focusAnnounced(const QString& name) const
    {
        for (const Seen& s : seen)
            if (s.type == QAccessible::Focus && s.name == name)
                return true;
        return false;
    }

    hostfw::ClientDataSet cds;
    hostfw::DataSource source;
    QWidget window;
    TDBCalendar* cal = nullptr;
    QLineEdit* other = nullptr;
    std::vector<Seen> seen;
};

TEST(CalendarAccessibleNames, FullDateAndWeekdayInPortugueseForAnyYear)
{
    struct Case {
        int y, m, d;
        const char* name;
    };
    // Covers the seven weekdays but for Thursday, a leap day, accented names and the two ends of
    // the year range; year 1 is written without padding.
    const std::vector<Case> cases{
        {2028, 1, 3, "segunda-feira, 3 de janeiro de 2028"},
        {2028, 2, 29, "terça-feira, 29 de fevereiro de 2028"},
        {2027, 3, 20, "sábado, 20 de março de 2027"},
        {2030, 12, 1, "domingo, 1 de dezembro de 2030"},
        {2000, 6, 7, "quarta-feira, 7 de junho de 2000"},
        {1, 1, 1, "segunda-feira, 1 de janeiro de 1"},       // proleptic Gregorian
        {9999, 12, 31, "sexta-feira, 31 de dezembro de 9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hostfw::calendar_accessible::dayName(c.y, c.m, c.d), QString::fromUtf8(c.name));
    }
}

TEST_F(CalendarAccessibleTest, TheMonthIsATableOfItsDays)
{
    QAccessibleInterface* t = table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->role(), QAccessible::Table);
    EXPECT_EQ(t->text(QAccessible::Name), QStringLiteral("janeiro de 2028"));
    ASSERT_NE(t->tableInterface(), nullptr);
    // January 2028 starts on a Saturday: six weeks, the first row holding only day 1.
    EXPECT_EQ(t->tableInterface()->columnCount(), 7);
    // With Sunday as column 0, Saturday the 1st leaves 6 blank places: 6 + 31 = 37, which needs 6
    // rows of 7.
    EXPECT_EQ(t->tableInterface()->rowCount(), 6);
    // Blank places are not children, so a child's index is its day less one, while rows and
    // columns do count the blanks.
    EXPECT_EQ(t->childCount(), 31);
    EXPECT_EQ(t->tableInterface()->cellAt(0, 5), nullptr) << "Friday before the 1st";
    QAccessibleInterface* first = t->tableInterface()->cellAt(0, 6);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("sábado, 1 de janeiro de 2028"));
    EXPECT_EQ(first->role(), QAccessible::Cell);
    EXPECT_EQ(first->parent(), t);
    EXPECT_EQ(t->indexOfChild(first), 0);
    // Index 2 is day 3. After the 6 blanks it takes place 8, counted from 0, which is row 1,
    // column 1.
    QAccessibleInterface* third = t->child(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third, t->tableInterface()->cellAt(1, 1));
    EXPECT_EQ(third->tableCellInterface()->rowIndex(), 1);
    EXPECT_EQ(third->tableCellInterface()->columnIndex(), 1);
    EXPECT_EQ(t->tableInterface()->columnDescription(1), QStringLiteral("segunda-feira"));
    // The cell lies where the day is drawn, and a point there finds it.
    EXPECT_EQ(third->rect().center(), cal->mapToGlobal(cal->dayRect(3).center()));
    // Screen coordinates, as childAt() expects; the line above compares the same rectangle with
    // mapToGlobal().
    const QPoint at = third->rect().center();
    EXPECT_EQ(t->childAt(at.x(), at.y()), third);

    // Another month: the same table follows it.
    cal->setDate(2028, 2, 10);
    EXPECT_EQ(t->text(QAccessible::Name), QStringLiteral("fevereiro de 2028"));
    EXPECT_EQ(t->childCount(), 29);
    // 1 February 2028 is a Tuesday: 2 blanks + 29 days = 31 places, so 5 rows.
    EXPECT_EQ(t->tableInterface()->rowCount(), 5);
    // The cell fetched in January is still in use here: it stands for a day number, and its date
    // follows the month shown.
    EXPECT_EQ(third->text(QAccessible::Name), QStringLiteral("quinta-feira, 3 de fevereiro de 2028"));
    // Index 29 would be day 30, which this month lacks.
    EXPECT_EQ(t->child(29), nullptr);
    cal->setDate(2026, 2, 10);
    EXPECT_EQ(t->childCount(), 28);
    EXPECT_EQ(t->tableInterface()->rowCount(), 4) << "February 2026 fills four whole weeks";
}

TEST_F(CalendarAccessibleTest, EachDayIsDescribedByTheMarksTheCalendarDraws)
{
    // A day added on the screen and not yet sent waits in the change log.
    cds.append();
    cds.fieldByName("CDFILIAL").setValue(hostfw::Variant("0001"));
    cds.fieldByName("DTENTREGA").setValue(hostfw::Variant(Date(2028, 1, 10)));
    cds.post();
    ASSERT_TRUE(cal->isPending(2028, 1, 10));
    // The same mark as on the 3rd, so that the table below can show pending taking its place.
    cal->setDayNote(2028, 1, 10, {QStringLiteral("Incluído manualmente"),
                                  TDBCalendar::DayMark::Manual});

    struct Case {
        int day;
        const char* description;
    };
    // Day 5 is bound but has no note, and day 6 has neither. The words come from the mark, not
    // from the note's own text.
    const std::vector<Case> off{
        {3, "dia de entrega, manual"},
        {4, "dia de entrega, movido"},
        {5, "dia de entrega"},
        {6, ""},
        {10, "dia de entrega, pendente"}, // drawn as not saved, without its origin mark
    };
    for (const Case& c : off) {
        SCOPED_TRACE(c.day);
        ASSERT_NE(cell(c.day), nullptr);
        EXPECT_EQ(cell(c.day)->text(QAccessible::Description), QString::fromUtf8(c.description));
        // Day 3 is already the current day here, but it does not count as selected until the
        // calendar shows the current day.
        EXPECT_FALSE(cell(c.day)->state().selected);
    }
    // The selected-day mark shows while the screen turns it on.
    cal->setShowCurrentDay(true);
    EXPECT_EQ(cell(3)->text(QAccessible::Description),
              QStringLiteral("dia de entrega, manual, selecionado"));
    EXPECT_TRUE(cell(3)->state().selected);
    EXPECT_EQ(cell(4)->text(QAccessible::Description), QStringLiteral("dia de entrega, movido"));
    EXPECT_EQ(table()->tableInterface()->selectedCells(), QList<QAccessibleInterface*>{cell(3)});
    // Unbound data: no day is a delivery day.
    source.setEnabled(false);
    // The word for the manual mark goes too, although no call removed the note: origin marks are
    // told only on delivery days. The selection comes from the calendar's own date and stays.
    EXPECT_EQ(cell(3)->text(QAccessible::Description), QStringLiteral("selecionado"));
}

TEST_F(CalendarAccessibleTest, KeyboardMovesAreAnnouncedOnTheFocusedDay)
{
    cal->setShowCurrentDay(true);
    // Focus is taken before listen(), so the announcement of entering the calendar cannot be
    // mistaken for that of the key press.
    cal->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(cal->hasFocus());
    listen();

    QTest::keyClick(cal, Qt::Key_Right);
    ASSERT_EQ(cal->day(), 4);
    EXPECT_TRUE(focusAnnounced(QStringLiteral("terça-feira, 4 de janeiro de 2028")));
    EXPECT_TRUE(cell(4)->state().focused);
    EXPECT_FALSE(cell(3)->state().focused);
    // The day left loses its selection: its states are reported changed too.
    bool leftChanged = false;
    for (const Seen& s : seen)
        leftChanged |= s.type == QAccessible::StateChanged && s.changed.selected
                       && s.name == QStringLiteral("segunda-feira, 3 de janeiro de 2028");
    EXPECT_TRUE(leftChanged);

    seen.clear();
    // Down moves one week: 4 + 7 = 11.
    QTest::keyClick(cal, Qt::Key_Down);
    EXPECT_TRUE(focusAnnounced(QStringLiteral("terça-feira, 11 de janeiro de 2028")));

    // A step out of the month moves nothing and announces nothing.
    seen.clear();
    cal->setDate(2028, 1, 31);
    // setDate() on a focused calendar may announce the 31st itself; clearing again leaves just
    // what the key causes.
    seen.clear();
    QTest::keyClick(cal, Qt::Key_Right);
    EXPECT_EQ(cal->day(), 31);
    for (const Seen& s : seen)
        EXPECT_NE(s.type, QAccessible::Focus) << s.name.toStdString();

    // Entering the calendar announces its current day after the widget's own focus event.
    other->setFocus();
    seen.clear();
    cal->setFocus(Qt::TabFocusReason);
    // Polls while running the event loop, because the day's announcement may come after setFocus()
    // returns.
    QTRY_VERIFY(focusAnnounced(QStringLiteral("segunda-feira, 31 de janeiro de 2028")));
    // Order matters: the day has to come last, or a reader would end on the widget instead of the
    // date.
    EXPECT_EQ(seen.back().type, QAccessible::Focus);
    EXPECT_EQ(seen.back().name, QStringLiteral("segunda-feira, 31 de janeiro de 2028"));
}

TEST_F(CalendarAccessibleTest, AReloadTellsOnlyTheDaysWhoseMarksChanged)
{
    listen();
    for (int i = 0; i < table()->childCount(); ++i)
        ASSERT_NE(table()->child(i), nullptr); // a reader that has read every day
    seen.clear();
    cds.append();
    cds.fieldByName("CDFILIAL").setValue(hostfw::Variant("0001"));
    cds.fieldByName("DTENTREGA").setValue(hostfw::Variant(Date(2028, 1, 20)));
    cds.post();
    std::vector<QString> told;
    for (const Seen& s : seen)
        if (s.type == QAccessible::DescriptionChanged)
            told.push_back(s.name);
    // Comparing the whole list also catches a repeated announcement of the 20th and any for days
    // whose marks stayed the same.
    EXPECT_EQ(told, std::vector<QString>{QStringLiteral("quinta-feira, 20 de janeiro de 2028")});
    EXPECT_EQ(cell(20)->text(QAccessible::Description),
              QStringLiteral("dia de entrega, pendente"));
    // Another year: every day's name changes, and each is told once.
    seen.clear();
    cal->setDate(2029, 1, 3);
    int names = 0;
    for (const Seen& s : seen)
        names += s.type == QAccessible::NameChanged && s.name.endsWith(QStringLiteral("2029"));
    // The table's name, "janeiro de 2029", ends in the year as well, hence 31 days + 1 = 32. The
    // exact count fails on a missing or a doubled event.
    EXPECT_EQ(names, 31 + 1) << "the days and the table";
}

TEST_F(CalendarAccessibleTest, AnUnfocusedCalendarAnnouncesNoFocus)
{
    listen();
    cal->setDate(2028, 1, 20);
    for (const Seen& s : seen)
        EXPECT_NE(s.type, QAccessible::Focus) << s.name.toStdString();
    // The calendar has a current day, the 20th, but offers no focus child while the line edit
    // holds the focus.
    EXPECT_EQ(table()->focusChild(), nullptr);
    cal->setFocus(Qt::TabFocusReason);
    ASSERT_NE(table()->focusChild(), nullptr);
    EXPECT_EQ(table()->focusChild()->text(QAccessible::Name),
              QStringLiteral("quinta-feira, 20 de janeiro de 2028"));
}

} // namespace
