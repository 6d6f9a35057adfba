#pragma once

#include "shared/export.h"

// The listing screen unit's launcher, exported under its plain name. Creates a new listing
// screen and runs it modally; returns when it is closed. Called by the calendar screen's print
// button. UI thread only.
extern "C" CMP_EXPORT void CriaListCaleComp();
