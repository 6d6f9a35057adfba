/*
 * Exercises a month calendar bound to a date field of a data set, covering its marks, its
 * painting, its keyboard and mouse input and its date arithmetic. The fixture chains data set,
 * data source and calendar, then opens March 2024, so a change in the data reaches the calendar
 * through the source. Marks are checked by asking the calendar about each day of the month it
 * shows, colours by grabbing the widget as an image and reading pixels. onChange tells a test when
 * the date has moved.
 */
#include "platform/ui/tdb_calendar.h"

#include "platform/data/client_data_set.h"
#include "platform/data/data_source.h"

#include <QTest>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using hostfw::TDBCalendar;

namespace {

using hostfw::ClientDataSet;
using hostfw::DataPacket;
using hostfw::Date;
using hostfw::FieldDef;
using hostfw::FieldType;

using hostfw::makeField;

// Builds one row per date. Values are matched to fields by position, so each row lists the branch
// code first and the date second.
DataPacket calendarPacket(const std::vector<Date>& days)
{
    DataPacket p;
    p.fields = {makeField("CDFILIAL", FieldType::String, 4),
                makeField("DTENTREGA", FieldType::DateTime, 0)};
    for (const Date& d : days)
        p.rows.push_back({hostfw::Variant("0001"), hostfw::Variant(d)});
    return p;
}

// Looks only at the month on display and returns the days in ascending order, so the expected
// lists need to be sorted too.
std::vector<int> markedDays(const TDBCalendar& cal)
{
    std::vector<int> out;
    for (int d = 1; d <= TDBCalendar::daysInMonth(cal.year(), cal.month()); ++d)
        if (cal.isMarked(cal.year(), cal.month(), d))
            out.push_back(d);
    return out;
}

// WCAG contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance: each channel is turned from its sRGB value into linear light, then
    // weighted by how bright the eye finds it.
    auto lum = [](const QColor& c) {
        auto ch = [](float f) { // QColor's channels are floats
            const auto v = static_cast<double>(f);
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    // Dividing the lighter by the darker makes the order of the arguments irrelevant. The result
    // runs from 1 for equal colours to 21 for black on white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixel of the area that differs most from the background: the ink drawn there.
QColor inkIn(const QImage& image, const QRect& area, const QColor& back)
{
    // Starting from the background, whose contrast with itself is 1, means that an area with
    // nothing drawn in it returns the background.
    QColor best = back;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (contrast(image.pixelColor(x, y), back) > contrast(best, back))
                best = image.pixelColor(x, y);
    return best;
}

class TDBCalendarTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Two dates fall in the month on display, one in the next month, and one in March of
        // another year, so a match on day and month alone would be caught.
        cds.setData(calendarPacket({Date(2024, 3, 5), Date(2024, 3, 19), Date(2024, 4, 2),
                                    Date(2023, 3, 7)}));
        source.setDataSet(&cds);
        cal.setDataSource(&source);
        cal.setDataField("DTENTREGA");
        cal.setDate(2024, 3, 1);
        cal.resize(cal.sizeHint());
    }

    // Members are destroyed in reverse order, so the calendar goes before the source it is bound
    // to, and the source before its data set. Keep this order.
    ClientDataSet cds;
    hostfw::DataSource source;
    TDBCalendar cal;
};

TEST_F(TDBCalendarTest, MarksExactlyTheBoundDatesOfItsMonth)
{
    EXPECT_EQ(markedDays(cal), (std::vector<int>{5, 19}));
    cal.setDateElement(TDBCalendar::Month, 4);
    EXPECT_EQ(markedDays(cal), (std::vector<int>{2}));
    cal.setDateElement(TDBCalendar::Year, 2023);
    cal.setDateElement(TDBCalendar::Month, 3);
    EXPECT_EQ(markedDays(cal), (std::vector<int>{7}));
}

TEST_F(TDBCalendarTest, FollowsDataChangesAndShowsNothingWhileDisabledOrClosed)
{
    cds.append();
    cds.fieldByName("CDFILIAL").setValue("0001");
    cds.fieldByName("DTENTREGA").setValue(Date(2024, 3, 28));
    cds.post();
    EXPECT_EQ(markedDays(cal), (std::vector<int>{5, 19, 28}));

    source.setEnabled(false);
    EXPECT_TRUE(markedDays(cal).empty());
    source.setEnabled(true);
    // The marks for 5, 19 and 28 return without the source or field being set again.
    EXPECT_EQ(markedDays(cal).size(), 3u);

    cds.close();
    EXPECT_TRUE(markedDays(cal).empty());
    // Loading a new packet reopens the closed data set, and the existing binding picks up its
    // single date.
    cds.setData(calendarPacket({Date(2024, 3, 12)}));
    EXPECT_EQ(markedDays(cal), (std::vector<int>{12}));
}

TEST_F(TDBCalendarTest, MarkedDayIsPaintedWhiteOnGreen)
{
    const QImage image = cal.grab().toImage();
    const QRect r = cal.dayRect(5);
    // A pixel just inside the corner of the cell shows its background colour.
    EXPECT_EQ(image.pixelColor(r.left() + 1, r.top() + 1), QColor(0, 128, 0));
    const QRect plain = cal.dayRect(6);
    EXPECT_NE(image.pixelColor(plain.left() + 1, plain.top() + 1), QColor(0, 128, 0));
}

TEST_F(TDBCalendarTest, CurrentDayInHighlightColoursWhileShown)
{
    cal.setDateElement(TDBCalendar::Day, 5); // a delivery day: the selection mark wins
    const QColor highlight = cal.palette().color(QPalette::Highlight);
    const QRect r = cal.dayRect(5);
    EXPECT_NE(cal.grab().toImage().pixelColor(r.left() + 1, r.top() + 1), highlight);
    cal.setShowCurrentDay(true);
    EXPECT_EQ(cal.grab().toImage().pixelColor(r.left() + 1, r.top() + 1), highlight);
}

TEST_F(TDBCalendarTest, DayPastTheMonthEndIsClamped)
{
    const struct {
        int year, month, day, expected;
    } cases[] = {{2024, 2, 31, 29}, {2023, 2, 31, 28}, {1900, 2, 29, 28}, {2000, 2, 30, 29},
                 {2024, 4, 31, 30}, {2024, 1, 31, 31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        // January has 31 days, so the wanted day can be set there unchanged, and it is the move to
        // the target month that clamps it. For 2024 the 31st becomes 29 February. 1900 divides by
        // 100 but not by 400, so its February has 28 days, while 2000 has 29.
        cal.setDate(c.year, 1, 1);
        cal.setDateElement(TDBCalendar::Day, c.day);
        cal.setDateElement(TDBCalendar::Month, c.month);
        EXPECT_EQ(cal.dateElement(TDBCalendar::Day), c.expected);
    }
    // Changing the year clamps as well: 29 February does not exist in 2023.
    cal.setDate(2024, 2, 29);
    cal.setDateElement(TDBCalendar::Year, 2023);
    EXPECT_EQ(cal.day(), 28);
}

TEST_F(TDBCalendarTest, ArrowsMoveWithinTheMonthAndFireChange)
{
    int changes = 0;
    cal.onChange = [&] { ++changes; };
    cal.show();
    cal.setFocus();
    // The day goes 1, 2, 9, 2, 1, since left and right move by one day and up and down by a week.
    // That makes four changes.
    QTest::keyClick(&cal, Qt::Key_Right);
    EXPECT_EQ(cal.day(), 2);
    QTest::keyClick(&cal, Qt::Key_Down);
    EXPECT_EQ(cal.day(), 9);
    QTest::keyClick(&cal, Qt::Key_Up);
    QTest::keyClick(&cal, Qt::Key_Left);
    EXPECT_EQ(cal.day(), 1);
    EXPECT_EQ(changes, 4);
    // From 1 March these two keys would lead to 29 and 23 February. Both are ignored, so the count
    // stays at 4.
    QTest::keyClick(&cal, Qt::Key_Left); // would leave March
    QTest::keyClick(&cal, Qt::Key_Up);
    EXPECT_EQ(cal.day(), 1);
    EXPECT_EQ(cal.month(), 3);
    EXPECT_EQ(changes, 4);
}

TEST_F(TDBCalendarTest, ClickPicksTheDayUnderTheMouse)
{
    std::vector<int> seen;
    // The handler reads the day from the calendar, so this also checks that the new date is
    // already in place when onChange fires.
    cal.onChange = [&] { seen.push_back(cal.day()); };
    cal.show();
    QTest::mouseClick(&cal, Qt::LeftButton, {}, cal.dayRect(19).center());
    EXPECT_EQ(seen, (std::vector<int>{19}));
    QTest::mouseClick(&cal, Qt::LeftButton, {}, QPoint(2, 2)); // the header row
    EXPECT_EQ(seen.size(), 1u);
}

// weekday() counts from 0 for Sunday, so Friday is 5. The 1st therefore sits in the sixth column,
// and the 3rd opens the next row in the first.
TEST_F(TDBCalendarTest, SundayComesFirst)
{
    // 1 March 2024 was a Friday: the sixth column.
    EXPECT_EQ(TDBCalendar::weekday(2024, 3, 1), 5);
    EXPECT_EQ(cal.dayAt(cal.dayRect(1).center()), 1);
    EXPECT_GT(cal.dayRect(1).left(), cal.dayRect(3).left()); // the 3rd is the next Sunday
}

TEST_F(TDBCalendarTest, SettingTheSameDateFiresNoChange)
{
    int changes = 0;
    cal.onChange = [&] { ++changes; };
    // The calendar is already in March, so nothing changes and the handler must stay quiet.
    cal.setDateElement(TDBCalendar::Month, 3);
    EXPECT_EQ(changes, 0);
    cal.setDateElement(TDBCalendar::Month, 5);
    EXPECT_EQ(changes, 1);
}

TEST_F(TDBCalendarTest, ColourIsReadable)
{
    const QColor window = cal.palette().color(QPalette::Base);
    cal.setColor(window);
    EXPECT_EQ(cal.color(), window);
    cal.setColor(QColor(192, 192, 192));
    EXPECT_EQ(cal.color(), QColor(192, 192, 192));
    EXPECT_EQ(cal.grab().toImage().pixelColor(1, cal.height() - 2), QColor(192, 192, 192));
}

// The desktop style's disabled text (190) on an unselected month's silver (192) could not be
// read: a disabled month shows dimmed text, its header and header line, and its delivery days.
TEST_F(TDBCalendarTest, DisabledMonthStaysReadable)
{
    const QColor silver(192, 192, 192);
    QPalette pal = cal.palette();
    // Forces the hard case whatever style the desktop uses: grey 190 on silver 192 has a contrast
    // of only about 1.02.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(190, 190, 190));
    cal.setPalette(pal);
    cal.setColor(silver);
    cal.resize(cal.sizeHint() * 2);
    // The header area ends just above the strip for the line, so ink found in one cannot come from
    // the other.
    const QRect header(0, 0, cal.width() / 7, cal.dayRect(1).top() - 2);
    const QRect headerLine(0, cal.dayRect(1).top() - 2, cal.width(), 3);
    const QImage enabled = cal.grab().toImage();

    cal.setEnabled(false);
    const QImage disabled = cal.grab().toImage();
    for (const QRect& area : {cal.dayRect(6), header, headerLine}) {
        SCOPED_TRACE(testing::Message() << area.x() << "," << area.y());
        const QColor ink = inkIn(disabled, area, silver);
        // 4.5 is the WCAG minimum for normal text. The check after it sets the upper bound: the
        // ink must still be fainter than in the enabled month, or the calendar would not look
        // disabled.
        EXPECT_GE(contrast(ink, silver), 4.5);
        EXPECT_LT(contrast(ink, silver), contrast(inkIn(enabled, area, silver), silver));
    }
    const QRect delivery = cal.dayRect(5);
    EXPECT_EQ(disabled.pixelColor(delivery.left() + 1, delivery.top() + 1), QColor(0, 128, 0));
}

TEST_F(TDBCalendarTest, YearsOutsideQDateStillShowAMonth)
{
    // QDate has no year 0, so the calendar cannot rely on it for the length or layout of this
    // month.
    cal.setDate(0, 2, 29);
    EXPECT_EQ(cal.day(), 29); // year 0 is a leap year in the proleptic calendar
    cal.setDateElement(TDBCalendar::Year, 10000);
    EXPECT_EQ(cal.year(), 10000);
    EXPECT_FALSE(cal.dayRect(1).isEmpty());
}

} // namespace
