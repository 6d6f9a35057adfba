#pragma once

#include <QIcon>

namespace hostfw {

// The program's own icon (host/erphost.svg, built in) for every usual size: a calendar sheet
// with its rings, a header band and a marked delivery day, in the calendar screen's colours.
// Empty when the drawing cannot be read.
QIcon appIcon();

} // namespace hostfw
