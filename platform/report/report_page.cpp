/*
 * Measures the printable area of a device and draws the header repeated on each page. pageGeometry
 * first gives content the whole page; constructing a PageFrame then lowers its top to make room
 * for the title, the issue line and the wrapped parameter texts. Pagination must therefore come
 * after the frame is built. paint later walks down the same heights and gaps that the constructor
 * added up, so the two have to change together.
 */
#include "platform/report/report_page.h"

#include "platform/report/report_format.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

namespace hostfw::report::Internal {

namespace {

QFont font(double points, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

const double kTitleGap = 1.5;   // mm between title and the lines under it
const double kHeaderGap = 4.0;  // mm between the header rule and the content

} // namespace

PageGeometry pageGeometry(QPagedPaintDevice& device)
{
    PageGeometry g;
    const QRect paint = device.pageLayout().paintRectPixels(device.logicalDpiX());
    g.page = QRectF(0, 0, paint.width(), paint.height());
    g.content = g.page;
    // 25.4 mm make an inch, so 300 dpi gives about 11.8 pixels per mm.
    g.pxPerMm = device.logicalDpiX() / 25.4;
    g.body = font(8.5, false);
    g.bold = font(8.5, true);
    g.small = font(7.5, false);
    g.smallBold = font(7.5, true);
    g.heading = font(9.5, true);
    g.title = font(13, true);
    return g;
}

// Keeps references to data and geometry, so both must outlive the frame, and changes the caller's
// geometry.content as its last step.
PageFrame::PageFrame(const ReportData& data, PageGeometry& geometry, QPagedPaintDevice& device)
    : m_data(data), m_geometry(geometry)
{
    QStringList parts;
    for (const ReportParam& def : data.definition.params) {
        const db::Param* p = data.params.findParam(def.name);
        // A parameter without a caption, or one absent from the query's parameters, is left out of
        // the header.
        if (def.caption.empty() || !p)
            continue;
        parts << QString::fromStdString(def.caption + ": " + paramText(def, *p));
    }
    m_paramsText = parts.join(QStringLiteral("   |   "));
    // The time is taken once here, so all pages show the same moment. The two-argument arg()
    // substitutes in one pass, so a "%2" inside the code is not replaced.
    m_issued = QStringLiteral("Relatório %1 · Emitido em %2")
                   .arg(QString::fromStdString(data.definition.code),
                        QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));

    const QFontMetricsF small(geometry.small, &device);
    // The height of 1e6 leaves the box open downwards, so only the page width decides where the
    // text wraps and how tall it gets.
    m_paramsHeight = m_paramsText.isEmpty()
                         ? 0
                         : small.boundingRect(QRectF(0, 0, geometry.page.width(), 1e6),
                                              Qt::TextWordWrap, m_paramsText)
                               .height();
    const QFontMetricsF title(geometry.title, &device);
    // Mirrors the steps of y in paint: title, gap, issue line, parameters, gap, then the rule.
    // kHeaderGap is the space left below the rule.
    const double top = title.height() + geometry.mm(kTitleGap) + small.height()
                       + m_paramsHeight + geometry.mm(kTitleGap) + geometry.mm(kHeaderGap);
    geometry.content = geometry.page.adjusted(0, top, 0, 0);
}

void PageFrame::paint(QPainter& painter, int page, int pageCount) const
{
    const PageGeometry& g = m_geometry;
    const double width = g.page.width();
    painter.setPen(Qt::black);
    painter.setFont(g.title);
    const double titleH = QFontMetricsF(g.title, painter.device()).height();
    painter.drawText(QRectF(0, 0, width, titleH), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(m_data.definition.title));
    painter.setFont(g.small);
    const double smallH = QFontMetricsF(g.small, painter.device()).height();
    // Shares the title's box, aligned right, so it sits on the same line. page counts from 0: page
    // 0 of 3 prints "Página 1 de 3".
    painter.drawText(QRectF(0, 0, width, titleH), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("Página %1 de %2").arg(page + 1).arg(pageCount));
    double y = titleH + g.mm(kTitleGap);
    painter.setPen(QColor(80, 80, 80));
    painter.drawText(QRectF(0, y, width, smallH), Qt::AlignLeft | Qt::AlignVCenter, m_issued);
    y += smallH;
    painter.setPen(Qt::black);
    if (m_paramsHeight > 0)
        painter.drawText(QRectF(0, y, width, m_paramsHeight), Qt::TextWordWrap, m_paramsText);
    y += m_paramsHeight + g.mm(kTitleGap);
    painter.setPen(QPen(Qt::black, g.mm(0.3)));
    painter.drawLine(QPointF(0, y), QPointF(width, y));
}

} // namespace hostfw::report::Internal
