#pragma once

#include <QString>

class QAccessibleInterface;

namespace hostfw {

class TDBCalendar;

// What a screen reader is told about a month calendar: the month is a table of seven weekday
// columns and one row per week it touches; each day is a cell named by its full date
// ("segunda-feira, 3 de janeiro de 2028") and described by its marks as the calendar draws
// them ("dia de entrega", "pendente", "manual", "movido", "selecionado"). Days outside the
// month are no cells.
namespace calendar_accessible {

// Makes Qt build the calendar's interface from here on (idempotent; the calendar calls it).
void install();

// "segunda-feira, 3 de janeiro de 2028": weekday, day, month and year in Portuguese, for any
// year the calendar shows.
QString dayName(int year, int month, int day);
// The day's marks on that calendar, as its cell describes them ("dia de entrega, manual").
QString dayDescription(const TDBCalendar& calendar, int day);

// The cell of a day of the shown month; null outside it or when no interface can be made.
QAccessibleInterface* cellOf(TDBCalendar& calendar, int day);

// What the calendar reports as it changes; each does nothing until something (an assistive
// technology) has asked for the calendar's interface.
// The current day moved: its cell is announced as focused while the calendar has the focus.
void currentDayChanged(TDBCalendar& calendar);
// The calendar got the focus: the current day's cell takes it.
void focusEntered(TDBCalendar& calendar);
// The marks were re-read or the selected-day mark turned on or off: descriptions and states.
void marksChanged(TDBCalendar& calendar);
// One day's note changed (its origin mark).
void dayChanged(TDBCalendar& calendar, int day);
// Another month or year is shown: every cell's name, and the table's rows.
void monthChanged(TDBCalendar& calendar);

} // namespace calendar_accessible
} // namespace hostfw
