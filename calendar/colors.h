#pragma once

#include "platform/ui/tdb_calendar.h"

#include <QColor>

namespace cmp::Internal {

// The system window colour that marks the selected month calendar. Read once, so that the
// colour painted and the colour looked for are always the same value.
const QColor& clWindow();
// An unselected month calendar.
inline QColor clSilver() { return QColor(192, 192, 192); }
// Month labels: unselected grey, selected black.
inline QColor clGray() { return QColor(128, 128, 128); }
inline QColor clBlack() { return QColor(0, 0, 0); }
// The delivery-day mark of the legend, as the month calendars draw it.
inline QColor clGreen() { return hostfw::TDBCalendar::deliveryBackground(); }

} // namespace cmp::Internal
