#pragma once

#include "shared/export.h"

class TfrmExportCaleComp;

// The module variable of the export screen unit (Cli_cmp01102), exported under its plain name.
// UI thread only.
extern "C" {
// The export screen last created by CriaExportCaleComp; none at package load.
CMP_EXPORT extern TfrmExportCaleComp* frmExportCaleComp;
}
