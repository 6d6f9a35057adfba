#pragma once

#include "platform/report/report_layout.h"

#include <set>
#include <vector>

namespace hostfw::report::Internal {

// The calendar kind: per group a heading and one month grid (Sunday first) for each month
// from the month of the "from" parameter to that of the "to" parameter, four to a row, with
// the days present in the date field marked.
class CalendarLayoutPainter : public ReportLayoutPainter {
public:
    explicit CalendarLayoutPainter(const ReportData& data);
    int paginate(const PageGeometry& geometry, QPaintDevice& device) override;
    void paintPage(QPainter& painter, const PageGeometry& geometry, int page,
                   ShapedTextCache& text) const override;

    // The first day of each month shown.
    const std::vector<Date>& months() const { return m_months; }

private:
    enum class Kind { Heading, GridRow, Summary };
    struct Item {
        Kind kind;
        std::size_t group;
        std::size_t gridRow;
        double y;
        bool continued = false;
    };
    void paintMonth(QPainter& painter, const PageGeometry& g, const QRectF& box, Date first,
                    const std::set<long>& marked, ShapedTextCache& text) const;

    std::vector<RowGroup> m_groups;
    std::vector<std::set<long>> m_marked; // per group, serials of the marked days
    std::vector<Date> m_months;
    double m_headingH = 0;
    double m_gridH = 0;
    double m_gridW = 0;
    double m_gap = 0;
    double m_summaryH = 0;
    std::vector<std::vector<Item>> m_pages;
};

} // namespace hostfw::report::Internal
