/*
 * Lays out grouped rows as a paged table and paints one page at a time. The constructor resolves
 * the column fields and formats the cells, paginate turns the groups into positioned items for one
 * device, and paintPage replays the items of the page asked for. paginate must therefore run
 * first, and again when the geometry or device changes, since widths, heights and positions are
 * kept from it.
 */
#include "platform/report/list_layout.h"

#include "platform/core/errors.h"
#include "platform/report/report_format.h"

#include <QFontMetricsF>
#include <QPainter>

#include <numeric>

namespace hostfw::report::Internal {

namespace {

const double kPadMm = 1.0;
const double kGroupGapMm = 4.0;
const QColor kHeadingFill(225, 232, 225);
const QColor kHeaderFill(240, 240, 240);
const QColor kStripeFill(248, 248, 248);

Qt::Alignment alignmentOf(ColumnAlign a)
{
    switch (a) {
    case ColumnAlign::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case ColumnAlign::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case ColumnAlign::Left: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

} // namespace

// The painter keeps a reference to the data, so the data must outlive it: paginate and paintCells
// still read the column definitions through it.
ListLayoutPainter::ListLayoutPainter(const ReportData& data)
    : m_data(data), m_groups(groupRows(data.definition.layout, data.packet))
{
    const auto& columns = data.definition.layout.columns;
    for (const ReportColumn& c : columns) {
        const int index = data.packet.fieldIndex(c.field);
        if (index < 0)
            throw Error("report", "the query returns no field " + c.field + " for a column");
        m_fieldIndex.push_back(index);
    }
    // Row-major order: with 4 columns, column 2 of row 3 sits at 3 * 4 + 2 = 14, the same sum
    // paintCells uses.
    m_cells.reserve(data.packet.rows.size() * columns.size());
    for (const Row& row : data.packet.rows)
        for (std::size_t c = 0; c < columns.size(); ++c)
            m_cells.push_back(QString::fromStdString(formatCell(
                row[static_cast<std::size_t>(m_fieldIndex[c])], columns[c].format)));
}

int ListLayoutPainter::paginate(const PageGeometry& g, QPaintDevice& device)
{
    const auto& columns = m_data.definition.layout.columns;
    const QFontMetricsF body(g.body, &device);
    const QFontMetricsF header(g.smallBold, &device);
    const QFontMetricsF heading(g.heading, &device);
    m_pad = g.mm(kPadMm);

    // Widths in characters count in digits of the body font, which is what dates and
    // numbers are made of; texts are a little narrower on average.
    const double charW = body.horizontalAdvance(QLatin1Char('0'));
    m_widths.clear();
    for (const ReportColumn& c : columns)
        m_widths.push_back(c.widthMm > 0 ? g.mm(c.widthMm) : c.widthChars * charW + 2 * m_pad);
    // Columns that are too wide together shrink by one factor, which keeps their proportions: 800
    // and 700 on a width of 1000 become about 533 and 467. A narrower table is not stretched.
    const double total = std::accumulate(m_widths.begin(), m_widths.end(), 0.0);
    if (total > g.content.width())
        for (double& w : m_widths)
            w *= g.content.width() / total;

    // Measured after the shrinking, because a narrower column wraps its caption into more lines.
    // The tallest caption sets the height for the whole header; the 1e6 leaves the wrapped text
    // room to grow downwards.
    m_headerH = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const QRectF box = header.boundingRect(
            QRectF(0, 0, m_widths[c] - 2 * m_pad, 1e6), Qt::TextWordWrap | Qt::AlignHCenter,
            QString::fromStdString(columns[c].caption));
        m_headerH = std::max(m_headerH, box.height() + 2 * m_pad);
    }
    m_rowH = body.height() + m_pad;
    m_headingH = heading.height() + 2 * m_pad;

    // Starting with one empty page means that a report without groups still counts one page.
    m_pages.assign(1, {});
    const double top = g.content.top();
    const double bottom = g.content.bottom();
    double y = top;
    auto place = [&](Kind kind, std::size_t index, double height, bool continued) {
        m_pages.back().push_back({kind, index, y, continued});
        y += height;
    };
    auto newPage = [&] {
        m_pages.emplace_back();
        y = top;
    };
    for (std::size_t gi = 0; gi < m_groups.size(); ++gi) {
        // The y > top test stops a group already at the top from asking for another page, which
        // would leave an empty one when the block is taller than the page.
        const RowGroup& group = m_groups[gi];
        // Keep a heading with its column header and first row.
        if (y > top && y + m_headingH + m_headerH + m_rowH > bottom)
            newPage();
        place(Kind::Heading, gi, m_headingH, false);
        place(Kind::ColumnHeader, 0, m_headerH, false);
        for (std::size_t r = group.first; r < group.last; ++r) {
            // With bottom 100, row height 10 and y 95, the row moves to a new page below a
            // repeated heading and column header. It is then placed without a second test, so the
            // loop moves on even when a page is too short for it.
            if (y + m_rowH > bottom) {
                newPage();
                place(Kind::Heading, gi, m_headingH, true);
                place(Kind::ColumnHeader, 0, m_headerH, false);
            }
            place(Kind::Row, r, m_rowH, false);
        }
        y += g.mm(kGroupGapMm);
    }
    return static_cast<int>(m_pages.size());
}

// Pages count from zero, and at() throws for a page that paginate did not make.
void ListLayoutPainter::paintPage(QPainter& painter, const PageGeometry& g, int page,
                                  ShapedTextCache& text) const
{
    const double left = g.content.left();
    const double width = std::accumulate(m_widths.begin(), m_widths.end(), 0.0);
    for (const Item& item : m_pages.at(static_cast<std::size_t>(page))) {
        switch (item.kind) {
        case Kind::Heading: {
            // One pad less than the height reserved leaves a strip between the heading and the
            // column header.
            const QRectF box(left, item.y, g.content.width(), m_headingH - m_pad);
            painter.fillRect(box, kHeadingFill);
            painter.setPen(Qt::black);
            QString heading = QString::fromStdString(m_groups[item.index].heading);
            if (item.continued)
                heading += QStringLiteral(" (continuação)");
            // A heading longer than the page ends in "…" rather than off the paper.
            text.draw(painter, g.heading, box.adjusted(m_pad, 0, -m_pad, 0),
                      Qt::AlignLeft | Qt::AlignVCenter, heading, true);
            break;
        }
        case Kind::ColumnHeader:
            painter.fillRect(QRectF(left, item.y, width, m_headerH), kHeaderFill);
            painter.setPen(QPen(Qt::black, g.mm(0.2)));
            painter.drawLine(QPointF(left, item.y + m_headerH), QPointF(left + width,
                                                                      item.y + m_headerH));
            paintCells(painter, g, item, text);
            break;
        case Kind::Row:
            // The parity is that of the packet row, so the stripes run on across groups and pages
            // instead of restarting.
            if (item.index % 2 == 1)
                painter.fillRect(QRectF(left, item.y, width, m_rowH), kStripeFill);
            paintCells(painter, g, item, text);
            break;
        }
    }
}

void ListLayoutPainter::paintCells(QPainter& painter, const PageGeometry& g, const Item& item,
                                   ShapedTextCache& text) const
{
    const auto& columns = m_data.definition.layout.columns;
    const bool header = item.kind == Kind::ColumnHeader;
    painter.setFont(header ? g.smallBold : g.body);
    painter.setPen(Qt::black);
    double x = g.content.left();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // The pads taken off here match those in paginate's caption measurement, so captions wrap
        // as they were measured.
        const QRectF cell(x + m_pad, item.y, m_widths[c] - 2 * m_pad,
                          header ? m_headerH : m_rowH);
        if (header) {
            painter.drawText(cell, Qt::TextWordWrap | alignmentOf(columns[c].align),
                             QString::fromStdString(columns[c].caption));
        } else {
            // Elide rather than run into the next column.
            text.draw(painter, g.body, cell, alignmentOf(columns[c].align),
                      m_cells[item.index * columns.size() + c], true);
        }
        x += m_widths[c];
    }
}

} // namespace hostfw::report::Internal
