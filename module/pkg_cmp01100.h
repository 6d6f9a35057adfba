#pragma once

#include "contracts/package_info.h"
#include "shared/export.h"
#include "platform/core/variant.h"

// The package's entries, looked up by the host by their plain names.
extern "C" {
// Opens the calendar screen: a Null value in normal mode, any other value in consult mode
// for the branch whose code is the value's text.
CMP_EXPORT void IniProc(hostfw::Variant value);
// Creates the calendar screen on first use and brings it to the front.
CMP_EXPORT void CriaCaleComp();
CMP_EXPORT void Initialize();
CMP_EXPORT void Finalize();
CMP_EXPORT const PackageInfoTable* GetPackageInfoTable();
}
