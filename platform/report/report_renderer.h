#pragma once

#include "platform/report/report_page.h"

class QPagedPaintDevice;

namespace hostfw::report {

// A4 portrait with the report margins.
void applyReportPageLayout(QPagedPaintDevice& device);

// Paints every page of the report on the device in its current page layout; returns the
// number of pages. Throws hostfw::Error (category "report") when the layout names a field the
// query does not return; nothing is painted then.
// Each distinct text is shaped once (TextShaping::Once); TextShaping::Plain draws every text
// with QPainter::drawText, the reference the tests compare the pages with.
enum class TextShaping { Once, Plain };
int renderReport(const ReportData& data, QPagedPaintDevice& device,
                 TextShaping shaping = TextShaping::Once);

} // namespace hostfw::report
