/*
 * Decides how a report's rows are laid out: makeLayoutPainter picks the painter for a packet, and
 * groupRows cuts the rows into runs that share their group values. An empty packet gets a painter
 * of one page that holds only a message.
 */
#include "platform/report/report_layout.h"

#include "platform/core/errors.h"
#include "platform/report/calendar_layout.h"
#include "platform/report/list_layout.h"
#include "platform/report/report_format.h"

#include <QFontMetricsF>
#include <QPainter>

namespace hostfw::report::Internal {

const char* const kNoRowsText = "Nenhum registro encontrado para os parâmetros informados.";

namespace {

class NoRowsPainter : public ReportLayoutPainter {
public:
    int paginate(const PageGeometry&, QPaintDevice&) override { return 1; }
    void paintPage(QPainter& painter, const PageGeometry& g, int, ShapedTextCache&) const override
    {
        painter.setFont(g.body);
        painter.drawText(g.content, Qt::AlignHCenter | Qt::AlignTop,
                         QString::fromUtf8(kNoRowsText));
    }
};

} // namespace

std::vector<RowGroup> groupRows(const ReportLayout& layout, const DataPacket& packet)
{
    std::vector<int> keys;
    for (const std::string& f : layout.groupFields) {
        // Every group field is resolved before any row is read, so a wrong name throws even for an
        // empty packet.
        const int index = packet.fieldIndex(f);
        if (index < 0)
            throw Error("report", "the query returns no field " + f + " to group by");
        keys.push_back(index);
    }
    std::vector<RowGroup> groups;
    for (std::size_t r = 0; r < packet.rows.size(); ++r) {
        const Row& row = packet.rows[r];
        // The first row always opens a group. With no group fields the loop below changes nothing,
        // so all later rows join it.
        bool same = !groups.empty();
        for (const int k : keys) {
            const auto col = static_cast<std::size_t>(k);
            // Compares with the open group only, so equal rows must be adjacent: A, A, B, A gives
            // three groups, 0-2, 2-3 and 3-4.
            same = same && packet.rows[groups.back().first][col] == row[col];
        }
        if (same) {
            groups.back().last = r + 1;
            continue;
        }
        groups.push_back({fillHeading(layout.groupHeading, packet, row), r, r + 1});
    }
    return groups;
}

std::unique_ptr<ReportLayoutPainter> makeLayoutPainter(const ReportData& data)
{
    // Checked before the layout kind, so the calendar and list painters are not created for an
    // empty packet.
    if (data.packet.rows.empty())
        return std::make_unique<NoRowsPainter>();
    if (data.definition.layout.kind == LayoutKind::Calendar)
        return std::make_unique<CalendarLayoutPainter>(data);
    return std::make_unique<ListLayoutPainter>(data);
}

} // namespace hostfw::report::Internal
