/*
 * Defines the listing unit's variables, starting with no screen and empty choices.
 */
#include "shared/list_cale_comp_vars.h"

extern "C" {
CMP_EXPORT TfrmListCaleComp* frmListCaleComp = nullptr;
CMP_EXPORT std::string stListaFili;
CMP_EXPORT std::string stListaPeri;
CMP_EXPORT bool boPrimVez = false;
}
