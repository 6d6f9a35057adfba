/*
 * Presents a TDBCalendar to assistive technology as a table of day cells and sends events when the
 * calendar changes. install() registers a factory; Qt calls it when something first asks for a
 * calendar's interface, and the CalendarTable it makes enters itself in tables(). The functions
 * that report changes look there and do nothing when no table exists. Cells are made on demand,
 * one per day number, and read the year, month and marks from the calendar at each question, so
 * the calendar must have taken on its new state before it reports a change.
 */
#include "platform/ui/calendar_accessible.h"

#include "platform/ui/tdb_calendar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWindow>

#include <map>

namespace hostfw::calendar_accessible {

namespace {

// Indexed by TDBCalendar::weekday() and by table column alike, so Sunday must stay at 0. The names
// are UTF-8 and go through fromUtf8() for their accents.
const char* const kWeekdays[7] = {"domingo",      "segunda-feira", "terça-feira", "quarta-feira",
                                  "quinta-feira", "sexta-feira",   "sábado"};
const char* const kMonths[12] = {"janeiro", "fevereiro", "março",    "abril",
                                 "maio",    "junho",     "julho",    "agosto",
                                 "setembro", "outubro",  "novembro", "dezembro"};

// The column (0 to 6) in which day 1 stands; the row, column and day sums below all start from it.
int firstColumn(const TDBCalendar& c)
{
    return TDBCalendar::weekday(c.year(), c.month(), 1);
}

// One test for the cell's state, its selection and its description, so that the three agree.
bool selectedMarkOn(const TDBCalendar& c, int day)
{
    return c.showCurrentDay() && day == c.day();
}

class CalendarTable;

// The calendars something has asked about. Only they have listeners to tell of changes; a
// calendar nobody asked about costs nothing.
QHash<const QObject*, CalendarTable*>& tables()
{
    // The pointers are not owned: a table enters itself in its constructor and leaves in its
    // destructor.
    static QHash<const QObject*, CalendarTable*> made;
    return made;
}

// One day of the shown month. It keeps the day number only: the calendar's year and month are
// read at each question, so a cell follows the year view when it turns to another month.
class DayCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    DayCell(TDBCalendar* calendar, int day) : m_calendar(calendar), m_day(day)
    {
        // Takes the present texts as already told, so that the first event comes with a real
        // change. Done in the body because text() needs m_calendar and m_day.
        told[0] = text(QAccessible::Name);
        told[1] = text(QAccessible::Description);
    }

    // Cells outlive a change of month: the cell of day 31 is invalid while a month of 30 days is
    // shown and valid again afterwards. A deleted calendar empties the QPointer and makes the cell
    // invalid as well.
    bool isValid() const override
    {
        return m_calendar && m_day <= TDBCalendar::daysInMonth(m_calendar->year(),
                                                               m_calendar->month());
    }
    // No QObject stands behind a cell; it is known by the id that CalendarTable::cell() registers,
    // and events are built from the interface itself.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return m_calendar ? m_calendar->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return table(); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return dayName(m_calendar->year(), m_calendar->month(), m_day);
        case QAccessible::Description:
            return dayDescription(*m_calendar, m_day);
        case QAccessible::Help:
            return m_calendar->isMarked(m_calendar->year(), m_calendar->month(), m_day)
                       ? m_calendar->toolTipAt(m_calendar->dayRect(m_day).center())
                       : QString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_calendar->dayRect(m_day);
        // dayRect() is in the calendar's own coordinates, while accessibility interfaces answer in
        // screen coordinates.
        return QRect(m_calendar->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        s.disabled = !m_calendar->isEnabled();
        s.invisible = !m_calendar->isVisible();
        s.selected = selectedMarkOn(*m_calendar, m_day);
        // Focus follows the current day even when its mark is not shown, unlike the selected state
        // above.
        s.focused = m_calendar->hasFocus() && m_day == m_calendar->day();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override { return isValid() && selectedMarkOn(*m_calendar, m_day); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override
    {
        // Slots are counted from 0 at the first row's Sunday. January 2028 starts on a Saturday
        // (column 6), so day 3 is slot 6 + 3 - 1 = 8: column 1, row 1.
        return isValid() ? (firstColumn(*m_calendar) + m_day - 1) % 7 : -1;
    }
    int rowIndex() const override
    {
        return isValid() ? (firstColumn(*m_calendar) + m_day - 1) / 7 : -1;
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override
    {
        return m_calendar ? QAccessible::queryAccessibleInterface(m_calendar.data()) : nullptr;
    }

    int day() const { return m_day; }

    // Posts the change of the name (0) or the description (1) when it differs from what
    // listeners were last told: a reload changes few days, and each event costs a message.
    void tellChanged(int which)
    {
        const QString now = text(which == 0 ? QAccessible::Name : QAccessible::Description);
        if (now == told[which])
            return;
        told[which] = now;
        QAccessibleEvent event(this,
                               which == 0 ? QAccessible::NameChanged
                                          : QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }

private:
    QString told[2];
    QPointer<TDBCalendar> m_calendar;
    int m_day;
};

// The month: seven weekday columns, a row per week the month touches, a cell per day.
class CalendarTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit CalendarTable(TDBCalendar* calendar)
        : QAccessibleWidget(calendar, QAccessible::Table), announcedDay(calendar->day()),
          m_key(calendar)
    {
        tables().insert(m_key, this);
    }
    ~CalendarTable() override
    {
        // By the key: the widget may be gone already.
        tables().remove(m_key);
        // Registering a cell handed it to Qt's cache, so it is deleted through its id, not with
        // delete.
        for (const auto& [day, id] : m_cells)
            QAccessible::deleteAccessibleInterface(id);
    }

    // The cast holds because factory() makes this table for a TDBCalendar alone. Usable only while
    // the widget lives.
    TDBCalendar* calendar() const { return static_cast<TDBCalendar*>(widget()); }
    int days() const { return TDBCalendar::daysInMonth(calendar()->year(), calendar()->month()); }

    // Makes a day's cell at the first request and returns the same one from then on, also in other
    // months, so references held by listeners stay good. Null for a day outside the shown month;
    // callers rely on that for blank slots.
    DayCell* cell(int day) const
    {
        if (day < 1 || day > days())
            return nullptr;
        const auto it = m_cells.find(day);
        if (it != m_cells.end())
            return static_cast<DayCell*>(QAccessible::accessibleInterface(it->second));
        auto* made = new DayCell(calendar(), day);
        m_cells[day] = QAccessible::registerAccessibleInterface(made);
        return made;
    }
    // Lets a caller find out whether a cell exists without making one, as cell() would.
    bool hasCell(int day) const { return m_cells.count(day) > 0; }
    // The cells already handed out, whose listeners may hold them.
    std::vector<DayCell*> madeCells() const
    {
        std::vector<DayCell*> out;
        for (const auto& [day, id] : m_cells)
            if (auto* c = static_cast<DayCell*>(QAccessible::accessibleInterface(id)))
                out.push_back(c);
        return out;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        // A name set on the widget is used as it stands, without the year.
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        // The month's label names it; the year completes it, since all twelve show one year.
        QString month = QAccessibleWidget::text(QAccessible::Name);
        // With no label either, the shown month names itself: month 3 of 2028 gives "março de
        // 2028".
        if (month.isEmpty())
            month = QString::fromUtf8(kMonths[calendar()->month() - 1]);
        return QStringLiteral("%1 de %2").arg(month).arg(calendar()->year());
    }

    // The days are the only children, with index day - 1; weekday names are given by
    // columnDescription(), not by header cells.
    int childCount() const override { return days(); }
    QAccessibleInterface* child(int index) const override { return cell(index + 1); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (const auto& [day, id] : m_cells)
            if (QAccessible::accessibleInterface(id) == child)
                return day <= days() ? day - 1 : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // A point that yields no day of the month ends in null through the range check in cell().
        return cell(calendar()->dayAt(calendar()->mapFromGlobal(QPoint(x, y))));
    }
    QAccessibleInterface* focusChild() const override
    {
        return calendar()->hasFocus() ? cell(calendar()->day()) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        // The column needs its own check, as column 7 would otherwise pass for the next row's
        // Sunday. Rows past the end are caught by cell().
        if (row < 0 || column < 0 || column > 6)
            return nullptr;
        // The inverse of the cell's row and column sums. In January 2028 row 1, column 1 gives 7 +
        // 1 - 6 + 1 = day 3, while row 0, column 0 gives -5 and so null, a blank before the 1st.
        return cell(row * 7 + column - firstColumn(*calendar()) + 1);
    }
    int selectedCellCount() const override { return calendar()->showCurrentDay() ? 1 : 0; }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        if (!calendar()->showCurrentDay())
            return {};
        return {cell(calendar()->day())};
    }
    QString columnDescription(int column) const override
    {
        return column >= 0 && column < 7 ? QString::fromUtf8(kWeekdays[column]) : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return 7; }
    // Adding 6 rounds up to whole weeks: January 2028 gives (6 + 31 + 6) / 7 = 6 rows, and a
    // 28-day month starting on a Sunday gives 34 / 7 = 4.
    int rowCount() const override { return (firstColumn(*calendar()) + days() + 6) / 7; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    // Selection can be read here but not changed: the refusals below tell the client that nothing
    // happened.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Nothing to adjust: cells are kept by day number and work out their row and column when
    // asked.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    int announcedDay; // the day last announced as current

private:
    const QObject* m_key;
    // Day number to registered id. Mutable because Qt's queries are const and yet make cells
    // through cell().
    mutable std::map<int, QAccessible::Id> m_cells;
};

// Qt passes the class name from the meta-object, namespace included, so renaming or moving
// TDBCalendar means changing this text too. Null leaves other classes to the other factories; a
// table returned here is owned by Qt's cache.
QAccessibleInterface* factory(const QString& key, QObject* object)
{
    if (key == QLatin1String("hostfw::TDBCalendar") && object && object->isWidgetType())
        return new CalendarTable(static_cast<TDBCalendar*>(object));
    return nullptr;
}

// Looks up without making: queryAccessibleInterface() would build the table and end the saving for
// calendars nobody asked about.
CalendarTable* tableOf(TDBCalendar& calendar)
{
    return tables().value(&calendar);
}

void post(QAccessibleInterface* iface, QAccessible::Event type)
{
    if (!iface)
        return;
    QAccessibleEvent event(iface, type);
    QAccessible::updateAccessibility(&event);
}

// The event says which states may have changed, not their values; listeners read those from
// state(). The same call therefore serves the day that loses the mark and the day that gains it.
void postStates(QAccessibleInterface* iface)
{
    if (!iface)
        return;
    QAccessible::State changed;
    changed.selected = true;
    changed.focused = true;
    QAccessibleStateChangeEvent event(iface, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

QString dayName(int year, int month, int day)
{
    // The month must be 1 to 12, since it indexes kMonths directly.
    return QStringLiteral("%1, %2 de %3 de %4")
        .arg(QString::fromUtf8(kWeekdays[TDBCalendar::weekday(year, month, day)]))
        .arg(day)
        .arg(QString::fromUtf8(kMonths[month - 1]))
        .arg(year);
}

QString dayDescription(const TDBCalendar& c, int day)
{
    QStringList states;
    const bool marked = c.isMarked(c.year(), c.month(), day);
    const bool pending = c.isPending(c.year(), c.month(), day);
    if (marked)
        states << QStringLiteral("dia de entrega");
    // Pending takes the place of the origin mark: a marked, pending day reads "dia de entrega,
    // pendente", a marked, saved one moved by hand or otherwise adds its origin instead.
    if (pending) {
        states << QStringLiteral("pendente");
    } else if (marked) {
        // The origin marks are drawn on saved days only.
        switch (c.dayNote(c.year(), c.month(), day).mark) {
        case TDBCalendar::DayMark::Manual: states << QStringLiteral("manual"); break;
        case TDBCalendar::DayMark::Moved: states << QStringLiteral("movido"); break;
        case TDBCalendar::DayMark::None: break;
        }
    }
    if (selectedMarkOn(c, day))
        states << QStringLiteral("selecionado");
    return states.join(QStringLiteral(", "));
}

QAccessibleInterface* cellOf(TDBCalendar& calendar, int day)
{
    // Unlike tableOf(), this builds the table if there is none, and the calendar sends events from
    // then on. The cast gives null when no table could be made.
    auto* table = dynamic_cast<CalendarTable*>(QAccessible::queryAccessibleInterface(&calendar));
    return table ? table->cell(day) : nullptr;
}

void currentDayChanged(TDBCalendar& calendar)
{
    CalendarTable* table = tableOf(calendar);
    if (!table)
        return;
    // The day left behind is told first, while announcedDay still holds it. If it lies outside the
    // month now shown, cell() gives null and postStates() skips it.
    if (table->announcedDay != calendar.day())
        postStates(table->cell(table->announcedDay));
    table->announcedDay = calendar.day();
    DayCell* current = table->cell(calendar.day());
    postStates(current);
    // Without the focus test a screen reader would be drawn to the calendar while the user works
    // elsewhere.
    if (calendar.hasFocus())
        post(current, QAccessible::Focus);
}

void focusEntered(TDBCalendar& calendar)
{
    if (!tableOf(calendar))
        return;
    // After the widget's own focus event, which Qt sends once the focus has moved.
    QPointer<TDBCalendar> guard(&calendar);
    QMetaObject::invokeMethod(
        &calendar,
        [guard] {
            // When the queued call runs, the calendar may be gone or may have lost the focus
            // again.
            if (guard && guard->hasFocus())
                currentDayChanged(*guard);
        },
        Qt::QueuedConnection);
}

void marksChanged(TDBCalendar& calendar)
{
    CalendarTable* table = tableOf(calendar);
    if (!table)
        return;
    // Only cells already made are told; one made later starts from the texts of that moment.
    for (DayCell* c : table->madeCells())
        if (c->isValid())
            c->tellChanged(1);
    // The selected-day mark may have turned on or off.
    if (table->hasCell(calendar.day()))
        postStates(table->cell(calendar.day()));
}

void dayChanged(TDBCalendar& calendar, int day)
{
    CalendarTable* table = tableOf(calendar);
    if (table && table->hasCell(day))
        table->cell(day)->tellChanged(1);
}

void monthChanged(TDBCalendar& calendar)
{
    CalendarTable* table = tableOf(calendar);
    if (!table)
        return;
    // The reset goes first, so that listeners drop the old rows before they hear the new names.
    QAccessibleTableModelChangeEvent reset(table, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&reset);
    post(table, QAccessible::NameChanged);
    for (DayCell* c : table->madeCells()) {
        // A cell outside the new month keeps its last told texts; when its day exists again they
        // are compared with the new ones and the change is posted then.
        if (c->isValid()) {
            c->tellChanged(0);
            c->tellChanged(1);
        }
    }
}

} // namespace hostfw::calendar_accessible
