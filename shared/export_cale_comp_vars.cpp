/*
 * Defines the export screen pointer, which is null at load.
 */
#include "shared/export_cale_comp_vars.h"

extern "C" {
CMP_EXPORT TfrmExportCaleComp* frmExportCaleComp = nullptr;
}
