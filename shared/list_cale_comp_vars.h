#pragma once

#include "shared/export.h"

#include <string>

class TfrmListCaleComp;

// Module-wide variables of the listing screen unit (Cli_cmp01101), exported under their plain
// names. UI thread only.
extern "C" {
// The listing screen last created by CriaListCaleComp; null before the first.
CMP_EXPORT extern TfrmListCaleComp* frmListCaleComp;
// The chosen branches and periodicities as code lists; empty: nothing chosen.
CMP_EXPORT extern std::string stListaFili;
CMP_EXPORT extern std::string stListaPeri;
// True from the creation of a listing screen until its first activation.
CMP_EXPORT extern bool boPrimVez;
}
