/*
 * Shows one month as a grid and marks the days found in a column of a data set. The source's
 * listener calls refresh, which rebuilds two sets of date keys, stored and pending, that painting
 * and tool tips then consult; notes are kept under the same keys. Mouse, arrow keys and setters
 * change the date through changeDate, which limits the day, repaints, informs the accessibility
 * layer and runs onChange last. Painting and hit testing share cellSize and weekday, so a click
 * lands on the day drawn there.
 */
#include "platform/ui/tdb_calendar.h"

#include "platform/core/errors.h"
#include "platform/core/guard.h"
#include "platform/data/client_data_set.h"
#include "platform/data/data_source.h"
#include "platform/ui/calendar_accessible.h"
#include "platform/ui/readable_ink.h"
#include "platform/core/delivery_colour.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace hostfw {

namespace {

constexpr int kRows = 7; // the day-of-week header and six weeks
constexpr int kColumns = 7;
const QColor kDeliveryBack(hostfw::kDeliveryGreen.red, hostfw::kDeliveryGreen.green,
                           hostfw::kDeliveryGreen.blue);
const QColor kPendingBack(220, 238, 220);
// Marks on the green fill: light enough to stand out from it, with a dark rim so they show on
// the pale colours (pending, highlight) too.
const QColor kMarkFill(255, 214, 10);
const QColor kMarkRim(60, 60, 0);
const char* const kWeekdays[kColumns] = {"D", "S", "T", "Q", "Q", "S", "S"};

long dateKey(int year, int month, int day)
{
    // Packs a date into one number, as 5 March 2024 into 20240305. Month and day stay below 100,
    // so different dates never share a key.
    return long(year) * 10000 + month * 100 + day;
}

void addDateKeys(const std::vector<hostfw::Variant>& values, std::set<long>& keys)
{
    for (const hostfw::Variant& v : values) {
        if (v.isEmpty())
            continue;
        try {
            const hostfw::Date d = v.toDate();
            // Repeated dates fall together in the set.
            keys.insert(dateKey(d.year(), d.month(), d.day()));
        } catch (const hostfw::Error&) {
            // A value that is no date marks no day; drawing must not fail over it.
        }
    }
}

} // namespace

TDBCalendar::TDBCalendar(QWidget* parent) : QWidget(parent)
{
    // Done before the calendar can send its first accessibility notification.
    calendar_accessible::install();
    // A copy taken at construction: a later palette change does not alter the background, only
    // setColor does.
    m_color = palette().color(QPalette::Button);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

TDBCalendar::~TDBCalendar()
{
    // The listener captures this object; left registered, it would refresh a destroyed widget.
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
}

void TDBCalendar::setDataSource(hostfw::DataSource* source)
{
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
    // Zero stands for no listener, so the destructor and the next call do not remove one twice.
    m_listener = 0;
    m_source = source;
    if (m_source)
        m_listener = m_source->addListener([this](hostfw::DataSource&) { refresh(); });
    // Runs for a null source too, which clears the marks of the old one.
    refresh();
}

void TDBCalendar::setDataField(const std::string& field)
{
    m_field = field;
    refresh();
}

void TDBCalendar::setShowCurrentDay(bool on)
{
    if (m_showCurrentDay == on)
        return;
    m_showCurrentDay = on;
    update();
    calendar_accessible::marksChanged(*this);
}

int TDBCalendar::dateElement(int element) const
{
    switch (element) {
    case Year: return m_year;
    case Month: return m_month;
    case Day: return m_day;
    default:
        throw hostfw::Error("ui", "date element " + std::to_string(element) + " does not exist");
    }
}

void TDBCalendar::setDateElement(int element, int value)
{
    switch (element) {
    // The other two elements are passed on unchanged, but the day may still be cut: 31 January
    // with the month set to 2 becomes 28 or 29 February. Setting several elements one by one
    // passes through the dates between, with onChange run for each real change.
    case Year: changeDate(value, m_month, m_day); break;
    case Month: changeDate(m_year, value, m_day); break;
    case Day: changeDate(m_year, m_month, value); break;
    default:
        throw hostfw::Error("ui", "date element " + std::to_string(element) + " does not exist");
    }
}

QDate TDBCalendar::date() const
{
    return QDate(m_year, m_month, m_day);
}

void TDBCalendar::setDate(int year, int month, int day)
{
    changeDate(year, month, day);
}

void TDBCalendar::changeDate(int year, int month, int day)
{
    // Must precede daysInMonth, which uses the month as an array index.
    if (month < 1 || month > 12)
        throw hostfw::Error("ui", "month " + std::to_string(month) + " does not exist");
    // A day outside the month is moved to its nearest end instead of being refused: 31 in April
    // becomes 30, and 0 becomes 1.
    day = qBound(1, day, daysInMonth(year, month));
    // Compared after the limit is applied, so asking for 31 April while on the 30th changes
    // nothing and runs no handler.
    if (year == m_year && month == m_month && day == m_day)
        return;
    // Has to be worked out before the fields are overwritten.
    const bool otherMonth = year != m_year || month != m_month;
    m_year = year;
    m_month = month;
    m_day = day;
    update();
    // The new month is announced before the day, which belongs to it.
    if (otherMonth)
        calendar_accessible::monthChanged(*this);
    calendar_accessible::currentDayChanged(*this);
    // The fields already hold the new date, so the handler can read it or even set another.
    if (onChange) {
        auto handler = onChange; // the handler may detach itself
        hostfw::runGuarded(handler);
    }
}

void TDBCalendar::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

bool TDBCalendar::isMarked(int year, int month, int day) const
{
    return m_dates.count(dateKey(year, month, day)) > 0;
}

bool TDBCalendar::isPending(int year, int month, int day) const
{
    return m_pending.count(dateKey(year, month, day)) > 0;
}

QColor TDBCalendar::deliveryBackground()
{
    return kDeliveryBack;
}

QColor TDBCalendar::pendingBackground()
{
    return kPendingBack;
}

QString TDBCalendar::pendingToolTip()
{
    return QStringLiteral("Dia de entrega ainda não gravado no servidor.");
}

void TDBCalendar::setDayNote(int year, int month, int day, const DayNote& note)
{
    // Replaces an earlier note of that day. Notes do not depend on the data: refresh leaves them,
    // and one for an unmarked day is kept but not shown.
    m_notes[dateKey(year, month, day)] = note;
    update();
    // Other months are not on screen, so there is nothing to announce for them.
    if (year == m_year && month == m_month)
        calendar_accessible::dayChanged(*this, day);
}

void TDBCalendar::clearDayNotes()
{
    if (m_notes.empty())
        return;
    m_notes.clear();
    update();
    calendar_accessible::marksChanged(*this);
}

TDBCalendar::DayNote TDBCalendar::dayNote(int year, int month, int day) const
{
    const auto it = m_notes.find(dateKey(year, month, day));
    return it == m_notes.end() ? DayNote{} : it->second;
}

QString TDBCalendar::toolTipAt(const QPoint& pos) const
{
    const int d = dayAt(pos);
    if (d <= 0)
        return {};
    // Pending is asked first, as in painting, so a day in both sets gets the pending text and not
    // its note.
    if (isPending(m_year, m_month, d))
        return pendingToolTip();
    if (isMarked(m_year, m_month, d))
        return dayNote(m_year, m_month, d).toolTip;
    return {};
}

void TDBCalendar::paintDayMark(QPainter& p, const QRect& cell, DayMark mark)
{
    if (mark == DayMark::None || cell.isEmpty())
        return;
    // The mark takes 38% of the shorter side, between 4 and 12 pixels: a cell of 24 by 20 gives
    // 7.6, one of 40 by 40 is held at 12.
    const qreal size = qBound(4.0, std::min(cell.width(), cell.height()) * 0.38, 12.0);
    // Saved and restored so that pen, brush and antialiasing do not spill over into the days
    // painted next.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kMarkRim, 1));
    p.setBrush(kMarkFill);
    if (mark == DayMark::Manual) {
        // A dot in the top right corner.
        const QRectF dot(cell.right() - size - 0.5, cell.top() + 1.5, size, size);
        p.drawEllipse(dot);
    } else {
        // A triangle filling the top left corner.
        const QPointF corner(cell.left() + 0.5, cell.top() + 0.5);
        const QPointF tri[3] = {corner, corner + QPointF(size * 1.4, 0),
                                corner + QPointF(0, size * 1.4)};
        p.drawPolygon(tri, 3);
    }
    p.restore();
}

void TDBCalendar::refresh()
{
    // The sets must be rebuilt before the repaint and the announcement, which read them.
    reloadDates();
    update();
    calendar_accessible::marksChanged(*this);
}

void TDBCalendar::reloadDates()
{
    // Cleared before the checks: a source that is disabled, closed or lacks the field leaves an
    // unmarked calendar, not the old marks.
    m_dates.clear();
    m_pending.clear();
    if (!m_source || m_field.empty() || !m_source->enabled())
        return;
    const hostfw::ClientDataSet* ds = m_source->dataSet();
    if (!ds || !ds->active() || !ds->findField(m_field))
        return;
    // The same day can land in both sets; whoever reads them has to decide which one wins.
    addDateKeys(ds->columnValues(m_field), m_dates);
    addDateKeys(ds->pendingColumnValues(m_field), m_pending);
}

int TDBCalendar::daysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        // Century years are leap only when divisible by 400: 2000 has 29 days in February, 1900
        // has 28.
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    // The month must be 1 to 12; nothing checks it here.
    return days[month - 1];
}

int TDBCalendar::weekday(int year, int month, int day)
{
    // Sakamoto's method, with the year shifted so it holds for years below 1 too.
    static const int t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    long y = year;
    // January and February count with the year before, so that the leap day comes at the end of
    // the counted year.
    if (month < 3)
        y -= 1;
    y += 400L * 1000; // a whole number of 400-year cycles keeps the weekday
    // 0 is Sunday and 6 Saturday, matching the column order. For 1 March 2024 the sum is 402024 +
    // 100506 - 4020 + 1005 + 2 + 1 = 499518, whose remainder is 5, a Friday.
    return int((y + y / 4 - y / 100 + y / 400 + t[month - 1] + day) % 7);
}

QSizeF TDBCalendar::cellSize() const
{
    // Kept fractional so that seven columns fill the width with no strip left over; rounding waits
    // until a rectangle is needed.
    return QSizeF(qreal(width()) / kColumns, qreal(height()) / kRows);
}

QRect TDBCalendar::dayRect(int day) const
{
    if (day < 1 || day > daysInMonth(m_year, m_month))
        return {};
    // Counts cells from the first one under the header. In March 2024, which starts on column 5,
    // day 1 has index 5 (row 1, column 5) and day 3 has index 7 (row 2, column 0). The highest
    // index possible, 6 + 30 = 36, falls in row 6, the last.
    const int index = weekday(m_year, m_month, 1) + day - 1;
    const QSizeF cell = cellSize();
    const int row = 1 + index / kColumns;
    const int col = index % kColumns;
    const QPointF topLeft(col * cell.width(), row * cell.height());
    // Rounds outwards, so neighbouring cells may overlap by a pixel but leave no gap; the cut
    // keeps the outer ones inside the widget.
    return QRectF(topLeft, cell).toAlignedRect().intersected(rect());
}

int TDBCalendar::dayAt(const QPoint& pos) const
{
    const QSizeF cell = cellSize();
    // A widget with no area would lead to a division by zero below.
    if (cell.width() <= 0 || cell.height() <= 0)
        return 0;
    const int row = int(pos.y() / cell.height());
    const int col = int(pos.x() / cell.width());
    // The header row holds no day; 0 is the answer for that.
    if (row < 1 || row >= kRows || col < 0 || col >= kColumns)
        return 0;
    // The inverse of dayRect: row 2, column 0 in March 2024 gives 7 + 0 - 5 + 1 = 3. Cells before
    // the first and after the last day come out of range and give 0.
    const int day = (row - 1) * kColumns + col - weekday(m_year, m_month, 1) + 1;
    return day >= 1 && day <= daysInMonth(m_year, m_month) ? day : 0;
}

QSize TDBCalendar::sizeHint() const
{
    const QFontMetrics fm(font());
    // Room for two digits and an average character on either side.
    const int cellW = fm.horizontalAdvance(QStringLiteral("00")) + fm.averageCharWidth() * 2;
    const int cellH = fm.height();
    return QSize(cellW * kColumns, cellH * kRows);
}

QSize TDBCalendar::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    // Tighter than the hint: one pixel beside the digits on either side and two less in height.
    return QSize((fm.horizontalAdvance(QStringLiteral("00")) + 2) * kColumns,
                 (fm.height() - 2) * kRows);
}

void TDBCalendar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_color);
    // Active is used even when the window is not the active one, so the highlight keeps its colour
    // when another window comes forward.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QColor activeInk = palette().color(QPalette::Active, QPalette::WindowText);
    // Dimmed against m_color, the fill actually drawn, and not the palette's background.
    const QColor ink = isEnabled() ? activeInk : readableDimmed(activeInk, m_color);
    const QSizeF cell = cellSize();

    QFont headerFont = font();
    headerFont.setBold(true);
    p.setFont(headerFont);
    p.setPen(ink);
    for (int c = 0; c < kColumns; ++c) {
        const QRectF r(c * cell.width(), 0, cell.width(), cell.height());
        p.drawText(r, Qt::AlignCenter, QString::fromLatin1(kWeekdays[c]));
    }
    // Half a pixel up, so the line stays within the header row.
    p.drawLine(QPointF(0, cell.height() - 0.5), QPointF(width(), cell.height() - 0.5));

    QFont bold = font();
    bold.setBold(true);
    const int days = daysInMonth(m_year, m_month);
    for (int d = 1; d <= days; ++d) {
        const QRect r = dayRect(d);
        const bool current = m_showCurrentDay && d == m_day;
        const bool marked = isMarked(m_year, m_month, d);
        const bool pending = isPending(m_year, m_month, d);
        QColor text = ink;
        // The order sets which look wins: the current day hides the fill of a pending or marked
        // one, and pending hides marked.
        if (current) {
            p.fillRect(r, palette().color(group, QPalette::Highlight));
            text = palette().color(group, QPalette::HighlightedText);
        } else if (pending) {
            p.fillRect(r, kPendingBack);
            p.setPen(QPen(kDeliveryBack, 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            // The frame is drawn inside the cell, clear of the pixels neighbours may share.
            p.drawRect(r.adjusted(1, 1, -2, -2));
            text = kDeliveryBack;
        } else if (marked) {
            p.fillRect(r, kDeliveryBack);
            text = Qt::white;
        }
        // A day that is pending and not also marked stays in normal weight.
        p.setFont(current || marked ? bold : font());
        p.setPen(text);
        p.drawText(r, Qt::AlignCenter, QString::number(d));
        // Tested apart from the fill, so the mark also shows on the highlighted current day.
        if (marked && !pending)
            paintDayMark(p, r, dayNote(m_year, m_month, d).mark);
    }
    // Comes after the loop, or the fill of a neighbouring day could cover part of the frame. It
    // surrounds the chosen day even when the highlight is switched off.
    if (hasFocus()) {
        p.setPen(QPen(ink, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // An outline drawn with a one-pixel pen reaches one pixel past its rectangle, hence the
        // smaller size.
        p.drawRect(dayRect(m_day).adjusted(0, 0, -1, -1));
    }
}

bool TDBCalendar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The cell is handed to showText with the tip, so the tip goes away once the pointer
        // leaves that day.
        const QString tip = toolTipAt(help->pos());
        if (!tip.isEmpty())
            QToolTip::showText(help->globalPos(), tip, this, dayRect(dayAt(help->pos())));
        else
            QToolTip::hideText();
        return true;
    }
    // Only announced here; the event still goes on to the base class for the usual focus handling.
    if (event->type() == QEvent::FocusIn)
        calendar_accessible::focusEntered(*this);
    return QWidget::event(event);
}

void TDBCalendar::mousePressEvent(QMouseEvent* event)
{
    // The press gave the focus to a container while this month was still disabled, and
    // leaving the previous control enabled it: the click still enters this month. A press
    // whose focus went back elsewhere was refused (a control left with an error took it back,
    // after its message): taking it again would repeat the check and its message, and the
    // refused click picks no day. The window's own focus widget is asked, not the
    // application's: under a window manager the window is active again only after the
    // message, and the focus it gives back then would run the check once more.
    if (!hasFocus() && (focusPolicy() & Qt::ClickFocus)) {
        QWidget* focus = window()->focusWidget();
        // No focus widget, or one that contains this calendar, is the container case and goes on;
        // an unrelated widget means the press was refused.
        if (focus && focus != this && !focus->isAncestorOf(this))
            return;
        if (focus != this)
            setFocus(Qt::MouseFocusReason);
        // Asked again, since the control being left can take the focus back during setFocus.
        if (window()->focusWidget() != this)
            return;
    }
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const int d = dayAt(event->position().toPoint());
    // Header and empty cells give 0, so a click there takes the focus but keeps the date.
    if (d > 0)
        hostfw::runGuarded([&] { changeDate(m_year, m_month, d); });
}

// Arrows move within the month: a step that would leave it is ignored.
void TDBCalendar::keyPressEvent(QKeyEvent* event)
{
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = -7; break;
    case Qt::Key_Down: step = 7; break;
    default: QWidget::keyPressEvent(event); return;
    }
    // Accepted before the range check, so an arrow at the edge of the month does not pass to the
    // parent.
    event->accept();
    const int d = m_day + step;
    // Checked here because changeDate would limit the day instead: Down on the 29th of a 31-day
    // month gives 36, which would otherwise jump to the 31st.
    if (d >= 1 && d <= daysInMonth(m_year, m_month))
        hostfw::runGuarded([&] { changeDate(m_year, m_month, d); });
}

} // namespace hostfw
