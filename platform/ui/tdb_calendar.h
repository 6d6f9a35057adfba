#pragma once

#include <QColor>
#include <QDate>
#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <string>

class QPainter;

namespace hostfw {

class DataSource;

// The host's month calendar: one month, Sunday first, under day-of-week headers. Every date
// present in the bound date field of the data source's data set is drawn white bold on green;
// with showCurrentDay on, the current day is drawn in the palette's highlight colours. A date
// whose row waits unsaved in the data set's change log is drawn apart (green on pale green in a
// dashed frame, with a tool tip), so a day the server has not accepted never looks saved. The
// bound dates are re-read on every state or data change of the source; nothing is marked
// while the source is disabled or its data set inactive. A delivery day may carry a note set
// by the screen: a tool tip and a small mark in a corner (a dot for a day added by hand, a
// triangle for a day moved off a holiday) that leaves the day's fill as it is.
//
// Its date is kept as year, month and day (date elements 1, 2 and 3), so years outside
// QDate's range (0, 10000) still show a month. The source must outlive the calendar or be
// unbound first (setDataSource(nullptr)).
class TDBCalendar : public QWidget {
    Q_OBJECT
public:
    enum DateElement { Year = 1, Month = 2, Day = 3 };
    enum class DayMark { None, Manual, Moved };
    struct DayNote {
        QString toolTip;
        DayMark mark = DayMark::None;
    };

    explicit TDBCalendar(QWidget* parent = nullptr);
    ~TDBCalendar() override;

    void setDataSource(hostfw::DataSource* source);
    hostfw::DataSource* dataSource() const { return m_source; }
    void setDataField(const std::string& field);
    const std::string& dataField() const { return m_field; }

    bool showCurrentDay() const { return m_showCurrentDay; }
    void setShowCurrentDay(bool on);

    // 1 year, 2 month, 3 day. A day past the month's end is clamped to it; setting the year
    // or the month keeps the day, clamped. Throws hostfw::Error for another element.
    int dateElement(int element) const;
    void setDateElement(int element, int value);
    int year() const { return m_year; }
    int month() const { return m_month; }
    int day() const { return m_day; }
    // Invalid for years QDate cannot hold.
    QDate date() const;
    void setDate(int year, int month, int day);

    // The background colour (button face until set).
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // Whether the bound data holds the date (as drawn).
    bool isMarked(int year, int month, int day) const;
    // Whether the date's row waits in the change log, not yet saved.
    bool isPending(int year, int month, int day) const;
    // Re-reads the bound dates and repaints.
    void refresh();

    // Notes of delivery days, shown while the day is marked and not pending.
    void setDayNote(int year, int month, int day, const DayNote& note);
    void clearDayNotes();
    // The note of a day (empty when none); its tool tip as shown over the day.
    DayNote dayNote(int year, int month, int day) const;
    QString toolTipAt(const QPoint& pos) const;

    // Runs (guarded) whenever the date changes: a pick by mouse or keys, or setDateElement.
    std::function<void()> onChange;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Geometry of the day cells, for drawing and for tests: the cell of a day of the shown
    // month, and the day under a point (0 outside the month's days).
    QRect dayRect(int day) const;
    int dayAt(const QPoint& pos) const;

    static int daysInMonth(int year, int month);
    // 0 Sunday .. 6 Saturday, proleptic Gregorian, any year.
    static int weekday(int year, int month, int day);

    static QString pendingToolTip();
    // The marks' colours, for legends that explain them.
    static QColor deliveryBackground();
    static QColor pendingBackground();
    // Draws a day mark into the cell, as the calendar draws it; for legends too.
    static void paintDayMark(QPainter& painter, const QRect& cell, DayMark mark);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void reloadDates();
    void changeDate(int year, int month, int day);
    QSizeF cellSize() const;

    hostfw::DataSource* m_source = nullptr;
    int m_listener = 0;
    std::string m_field;
    std::set<long> m_dates;   // year * 10000 + month * 100 + day
    std::set<long> m_pending; // the same, of rows in the change log
    std::map<long, DayNote> m_notes;
    bool m_showCurrentDay = false;
    int m_year = 1999;
    int m_month = 11;
    int m_day = 9;
    QColor m_color;
    int m_tag = 0;
};

} // namespace hostfw
