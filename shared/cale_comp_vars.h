#pragma once

#include "shared/export.h"

#include <string>

class TfrmCaleComp;

// Module-wide variables of the calendar screen unit, exported under their plain names so the
// host (and the package's other screens) can read them. UI thread only.
extern "C" {
CMP_EXPORT extern TfrmCaleComp* frmCaleComp;
CMP_EXPORT extern bool boConsulta;
CMP_EXPORT extern std::string stFilialC;
CMP_EXPORT extern bool boPassarChange;
CMP_EXPORT extern int inSelectDbc;
CMP_EXPORT extern std::string stCDFILIAL;
CMP_EXPORT extern std::string stCDPERIENTR;
CMP_EXPORT extern std::string stIDDIANUTIL;
}

// Whether frmCaleComp holds a live screen; private to the package.
extern bool boTelaCriada;
