#pragma once

#include "shared/export.h"

#include <string>

// The export screen unit's launcher, exported under its plain name. UI thread only.
extern "C" {
// Creates the export screen for the origin branch and the year (January to January of that
// year) and runs it modally; returns when it is closed. A year that is not a whole number from
// 1 to 9999 is reported and the screen is not shown. The screen stays in frmExportCaleComp
// (shared/export_cale_comp_vars.h) until the next call or the package's unload.
CMP_EXPORT void CriaExportCaleComp(const std::string& branch, const std::string& year);
}
