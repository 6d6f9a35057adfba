#pragma once

#include "platform/report/report_page.h"

class QPagedPaintDevice;

namespace hostfw::report {

// A4 portrait with the report margins.
void applyReportPageLayout(QPagedPaintDevice& device);

// Paints every page of the report on the device in its current page layout; returns the
// number of pages. Throws hostfw::Error (category "report") when the layout names a field the
// query does not return; nothing is painted then.
int renderReport(const ReportData& data, QPagedPaintDevice& device);

} // namespace hostfw::report
