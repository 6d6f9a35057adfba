#pragma once

#include <QString>

namespace hostfw {

// erphost --report-pdf: the installed delivery list of report code CMP011 for every branch
// and periodicity of the current year (no safety limit), written to a PDF on the session's
// look-up connection, with no dialog. Shows that an installation finds its reports and can
// render them. Returns the number of pages; throws hostfw::Error.
int writeDeliveryListPdf(const QString& path);

} // namespace hostfw
