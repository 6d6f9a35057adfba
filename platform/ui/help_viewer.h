#pragma once

#include <QString>

class QWidget;

namespace hostfw {

// The folder of the help pages: HOSTFW_HELP_DIR when set, else help/ of the installed data
// folder (dataFolder(): <bin>/../share/erphost, in the build tree a link to the sources).
QString helpFolder();
// The page of a help context: <folder>/<context>.html.
QString helpPagePath(int helpContext);
// Opens the page of the help context in the help window (one window, reused; objectName
// "helpViewer") that opens whole on the screen and closes with Esc. A missing page is
// reported as an error through HostUi.
void showHelp(int helpContext, QWidget* parent);

} // namespace hostfw
