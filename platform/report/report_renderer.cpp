/*
 * Sets the page format and drives a whole render: choose the layout, measure, paginate, then paint
 * page by page. One geometry object and one text cache serve all pages.
 */
#include "platform/report/report_renderer.h"

#include "platform/core/errors.h"
#include "platform/report/report_layout.h"

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

namespace hostfw::report {

void applyReportPageLayout(QPagedPaintDevice& device)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
}

int renderReport(const ReportData& data, QPagedPaintDevice& device, TextShaping shaping)
{
    using namespace Internal;
    // Lay out everything before the painter opens the device, so that a bad definition
    // leaves no half-written output behind.
    auto layout = makeLayoutPainter(data);
    PageGeometry geometry = pageGeometry(device);
    // Must come before paginate: constructing the frame reduces geometry.content to the area below
    // the header, and pages split on the full area would overlap it.
    const PageFrame frame(data, geometry, device);
    const int pages = layout->paginate(geometry, device);

    QPainter painter;
    if (!painter.begin(&device))
        throw Error("report", "the output device cannot be painted on");
    painter.setRenderHint(QPainter::Antialiasing);
    ShapedTextCache text(&device, shaping == TextShaping::Plain);
    for (int page = 0; page < pages; ++page) {
        // begin() already provides the first page, so three pages need two newPage() calls.
        if (page > 0)
            device.newPage();
        frame.paint(painter, page, pages);
        layout->paintPage(painter, geometry, page, text);
    }
    painter.end();
    return pages;
}

} // namespace hostfw::report
