#pragma once

#include <QColor>

class QWidget;

namespace hostfw {

// The style's disabled text is a light grey that can hardly be read on a grey background (190
// on the calendar's silver 192). Disabled controls that still show information use a dimmed
// ink instead: the normal text moved towards the background only as far as it keeps a
// contrast of 4.5:1.
QColor readableDimmed(const QColor& ink, const QColor& background);

// Gives a disabled control that shows a value (a name beside its code) that dimmed ink for
// its text, on its disabled background.
void keepDisabledTextReadable(QWidget& widget);

} // namespace hostfw
