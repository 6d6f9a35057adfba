#pragma once

class TfrmCaleComp;

namespace hostfw {
class TNetConnection;
}

namespace cmp {

// The calendar screen's server connection netCaleComp, through which the listing and export
// screens make their server calls: they have none of their own and are opened only from the
// calendar screen, which keeps it connected while they are shown. Throws hostfw::Error
// (category "net") when the calendar screen is not open. UI thread only.
hostfw::TNetConnection& netCaleComp();

// Where netCaleComp() finds the connection in the open calendar screen (frmCaleComp), whose
// class the screens' shared layer does not see: the calendar unit sets it at package load and
// clears it (nullptr) at unload.
using CaleCompConnectionOf = hostfw::TNetConnection& (*)(TfrmCaleComp& screen);
void setCaleCompConnectionOf(CaleCompConnectionOf connectionOf);

} // namespace cmp
