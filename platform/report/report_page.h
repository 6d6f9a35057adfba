#pragma once

#include "platform/db/params.h"
#include "platform/report/report_definition.h"

#include <QFont>
#include <QRectF>

class QPainter;
class QPagedPaintDevice;

namespace hostfw::report {

// What a report renders from: its definition, the parameters its query ran with, the rows.
struct ReportData {
    ReportDefinition definition;
    db::Params params;
    DataPacket packet;
};

namespace Internal {

// Page measures in device pixels, and the fonts, for one paint device.
struct PageGeometry {
    QRectF page;    // the printable area, origin at its top left
    QRectF content; // below the page header
    double pxPerMm = 1;
    QFont body;
    QFont bold;
    QFont small;
    QFont smallBold;
    QFont heading;
    QFont title;

    double mm(double v) const { return v * pxPerMm; }
};

// Geometry of the device's current page layout; the header's height depends on the report's
// parameter texts, so the content area is set by PageFrame.
PageGeometry pageGeometry(QPagedPaintDevice& device);

// The part every page shares: title, report code, the parameters used and "Página N de M".
class PageFrame {
public:
    PageFrame(const ReportData& data, PageGeometry& geometry, QPagedPaintDevice& device);
    void paint(QPainter& painter, int page, int pageCount) const;

private:
    const ReportData& m_data;
    const PageGeometry& m_geometry;
    QString m_paramsText;
    QString m_issued;
    double m_paramsHeight = 0;
};

} // namespace Internal

} // namespace hostfw::report
