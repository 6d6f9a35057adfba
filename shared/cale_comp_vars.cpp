/*
 * Defines the calendar unit's variables with their load-time values; boTelaCriada alone stays
 * outside the exported C-linkage block.
 */
#include "shared/cale_comp_vars.h"

extern "C" {
CMP_EXPORT TfrmCaleComp* frmCaleComp = nullptr;
CMP_EXPORT bool boConsulta = false;
CMP_EXPORT std::string stFilialC;
CMP_EXPORT bool boPassarChange = true;
CMP_EXPORT int inSelectDbc = 0;
CMP_EXPORT std::string stCDFILIAL;
CMP_EXPORT std::string stCDPERIENTR;
CMP_EXPORT std::string stIDDIANUTIL;
}

bool boTelaCriada = false;
