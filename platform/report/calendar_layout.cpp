/*
 * Lays out and paints a report of month calendars, one block per row group, with the group's
 * delivery days filled in. The constructor collects the marked days of each group and the list of
 * months, which all groups share. paginate() then measures the fonts for the device and records
 * what goes on which page and at what height; paintPage() only replays that record. So paginate()
 * must run first, with the same geometry, and again whenever the geometry or device changes.
 */
#include "platform/report/calendar_layout.h"

#include "platform/core/errors.h"
#include "platform/report/report_format.h"
#include "platform/core/delivery_colour.h"

#include <QFontMetricsF>
#include <QPainter>

namespace hostfw::report::Internal {

namespace {

const int kGridsPerRow = 4;
// Six rows hold any month: 31 days starting on a Saturday end in cell 36, which lies in the sixth
// row.
const int kWeekRows = 6;
const double kGapMm = 4.0;
const QColor kHeadingFill(225, 232, 225);
const QColor kDeliveryFill(kDeliveryGreen.red, kDeliveryGreen.green, kDeliveryGreen.blue);
const char* const kWeekdayLetters[] = {"D", "S", "T", "Q", "Q", "S", "S"};

// An absent parameter gives an invalid Date, which the constructor takes as "not given".
Date monthParam(const ReportData& data, const std::string& name)
{
    const db::Param* p = data.params.findParam(name);
    return p ? dateOf(p->value()) : Date();
}

} // namespace

CalendarLayoutPainter::CalendarLayoutPainter(const ReportData& data)
    : m_groups(groupRows(data.definition.layout, data.packet))
{
    const ReportLayout& layout = data.definition.layout;
    const int dateIndex = data.packet.fieldIndex(layout.dateField);
    // Checked before the index is cast to an unsigned type for the row access below.
    if (dateIndex < 0)
        throw Error("report", "the query returns no field " + layout.dateField);
    Date lo;
    Date hi;
    for (const RowGroup& group : m_groups) {
        // A set of day serials: several rows on one day count once, in the marks and in the
        // summary.
        std::set<long> days;
        for (std::size_t r = group.first; r < group.last; ++r) {
            const Date d = dateOf(data.packet.rows[r][static_cast<std::size_t>(dateIndex)]);
            if (!d.valid())
                continue;
            days.insert(d.serial());
            // The range runs over all groups, so every group shows the same months. An invalid lo
            // or hi means no date has been seen yet.
            lo = !lo.valid() || d < lo ? d : lo;
            hi = !hi.valid() || d > hi ? d : hi;
        }
        // Added for every group, even one without dates, because m_marked is read with the index
        // of m_groups.
        m_marked.push_back(std::move(days));
    }
    // The parameters give the months asked for; without them, the months the rows span.
    Date from = monthParam(data, layout.fromParam);
    Date to = monthParam(data, layout.toParam);
    // Each end falls back on its own. Both are cut to the first of the month so that the loop
    // includes the last one: 12 March to 3 May gives March, April and May.
    from = (from.valid() ? from : lo).firstOfMonth();
    to = (to.valid() ? to : hi).firstOfMonth();
    for (Date m = from; m <= to; m = m.addMonths(1))
        m_months.push_back(m);
}

int CalendarLayoutPainter::paginate(const PageGeometry& g, QPaintDevice& device)
{
    const QFontMetricsF small(g.small, &device);
    const QFontMetricsF heading(g.heading, &device);
    m_gap = g.mm(kGapMm);
    // Four grids have three gaps between them: a content width of 190 mm leaves (190 - 12) / 4 =
    // 44.5 mm for each.
    m_gridW = (g.content.width() - (kGridsPerRow - 1) * m_gap) / kGridsPerRow;
    const double cellH = small.height() * 1.35;
    m_gridH = cellH * (2 + kWeekRows); // month title, weekday letters, six weeks
    m_headingH = heading.height() + g.mm(2);
    m_summaryH = small.height() + g.mm(1);
    // Rounds up: 5 months need (5 + 3) / 4 = 2 rows.
    const std::size_t gridRows = (m_months.size() + kGridsPerRow - 1) / kGridsPerRow;

    // Starts with one empty page, so the page count is at least 1 even without groups.
    m_pages.assign(1, {});
    const double top = g.content.top();
    const double bottom = g.content.bottom();
    double y = top;
    auto place = [&](Kind kind, std::size_t group, std::size_t row, double height, bool cont) {
        m_pages.back().push_back({kind, group, row, y, cont});
        y += height;
    };
    auto newPage = [&] {
        m_pages.emplace_back();
        y = top;
    };
    const double rowH = m_gridH + m_gap;
    for (std::size_t gi = 0; gi < m_groups.size(); ++gi) {
        // A whole group moves to the next page when it would fit there but not here.
        const double whole = m_headingH + gridRows * rowH + m_summaryH;
        // The test y > top keeps a group that starts at the top from leaving a blank page before
        // it.
        if (y > top && (y + whole > bottom || y + m_headingH + rowH > bottom))
            newPage();
        place(Kind::Heading, gi, 0, m_headingH, false);
        for (std::size_t r = 0; r < gridRows; ++r) {
            if (y + rowH > bottom) {
                newPage();
                place(Kind::Heading, gi, 0, m_headingH, true);
            }
            place(Kind::GridRow, gi, r, rowH, false);
        }
        if (y + m_summaryH > bottom)
            newPage();
        // The gap after the summary is not part of the fit test above; it may pass the bottom
        // because nothing is drawn in it.
        place(Kind::Summary, gi, 0, m_summaryH + m_gap, false);
    }
    return static_cast<int>(m_pages.size());
}

void CalendarLayoutPainter::paintPage(QPainter& painter, const PageGeometry& g, int page,
                                      ShapedTextCache& text) const
{
    for (const Item& item : m_pages.at(static_cast<std::size_t>(page))) {
        switch (item.kind) {
        case Kind::Heading: {
            // One millimetre shorter than the height reserved, which leaves a white strip between
            // the heading and the grids.
            const QRectF box(g.content.left(), item.y, g.content.width(), m_headingH - g.mm(1));
            painter.fillRect(box, kHeadingFill);
            painter.setPen(Qt::black);
            QString heading = QString::fromStdString(m_groups[item.group].heading);
            if (item.continued)
                heading += QStringLiteral(" (continuação)");
            // A heading longer than the page ends in "…" rather than off the paper.
            text.draw(painter, g.heading, box.adjusted(g.mm(1), 0, -g.mm(1), 0),
                      Qt::AlignLeft | Qt::AlignVCenter, heading, true);
            break;
        }
        case Kind::GridRow:
            for (int i = 0; i < kGridsPerRow; ++i) {
                const std::size_t m = item.gridRow * kGridsPerRow + static_cast<std::size_t>(i);
                // The last row may be short: with 5 months, row 1 draws month 4 and stops at 5.
                if (m >= m_months.size())
                    break;
                const QRectF box(g.content.left() + i * (m_gridW + m_gap), item.y, m_gridW,
                                 m_gridH);
                paintMonth(painter, g, box, m_months[m], m_marked[item.group], text);
            }
            break;
        case Kind::Summary: {
            painter.setPen(Qt::black);
            const std::size_t count = m_marked[item.group].size();
            text.draw(painter, g.small,
                      QRectF(g.content.left(), item.y, g.content.width(), m_summaryH),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("Dias de entrega no período: %1").arg(count));
            break;
        }
        }
    }
}

void CalendarLayoutPainter::paintMonth(QPainter& painter, const PageGeometry& g,
                                       const QRectF& box, Date first,
                                       const std::set<long>& marked,
                                       ShapedTextCache& text) const
{
    const double cellW = box.width() / 7;
    // Gives back the cell height that paginate() multiplied into m_gridH; both must use the same
    // number of lines.
    const double cellH = box.height() / (2 + kWeekRows);
    painter.setPen(QPen(QColor(160, 160, 160), g.mm(0.2)));
    painter.drawRect(box);
    painter.setPen(Qt::black);
    text.draw(painter, g.smallBold, QRectF(box.left(), box.top(), box.width(), cellH),
              Qt::AlignCenter,
              QStringLiteral("%1 %2").arg(QString::fromStdString(monthName(first.month())))
                  .arg(first.year()),
              true);
    painter.setPen(QColor(90, 90, 90));
    for (int d = 0; d < 7; ++d)
        text.draw(painter, g.small, QRectF(box.left() + d * cellW, box.top() + cellH, cellW, cellH),
                  Qt::AlignCenter, QString::fromLatin1(kWeekdayLetters[d]));
    const int offset = first.weekday() - 1; // Sunday first
    const int days = Date::daysInMonth(first.year(), first.month());
    for (int day = 1; day <= days; ++day) {
        // For a month starting on a Wednesday the offset is 3: day 1 falls in cell 3 of the first
        // week, and day 5 in cell 7, the first column of the second. The 2 added below skips the
        // title and weekday lines.
        const int cell = offset + day - 1;
        const QRectF r(box.left() + (cell % 7) * cellW, box.top() + (2 + cell / 7) * cellH,
                       cellW, cellH);
        const bool delivery = marked.count(first.addDays(day - 1).serial()) != 0;
        if (delivery) {
            // The inset keeps the fills of neighbouring delivery days apart.
            painter.fillRect(r.adjusted(g.mm(0.3), g.mm(0.3), -g.mm(0.3), -g.mm(0.3)),
                             kDeliveryFill);
            painter.setPen(Qt::white);
        } else {
            painter.setPen(Qt::black);
        }
        text.draw(painter, delivery ? g.smallBold : g.small, r, Qt::AlignCenter,
                  QString::number(day));
    }
}

} // namespace hostfw::report::Internal
