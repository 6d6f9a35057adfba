#pragma once

namespace hostfw {
class TNetConnection;
}

namespace cmp {

// The calendar screen's server connection netCaleComp, through which the listing and export
// screens make their server calls: they have none of their own and are opened only from the
// calendar screen, which keeps it connected while they are shown. Throws hostfw::Error
// (category "net") when the calendar screen is not open. UI thread only.
hostfw::TNetConnection& netCaleComp();

} // namespace cmp
