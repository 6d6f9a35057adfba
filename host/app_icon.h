#pragma once

#include <QIcon>

namespace hostfw {

// The program's own icon, drawn for every usual size: a calendar sheet with its rings, a
// header band and a marked delivery day, in the colours of the calendar screen.
QIcon appIcon();

} // namespace hostfw
