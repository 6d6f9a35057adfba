#pragma once

#include "platform/report/report_layout.h"

#include <QString>

#include <vector>

namespace hostfw::report::Internal {

// The list kind: per group a heading, the column header and the rows; the column header is
// repeated on each page and a group broken by a page starts again with its heading.
class ListLayoutPainter : public ReportLayoutPainter {
public:
    explicit ListLayoutPainter(const ReportData& data);
    int paginate(const PageGeometry& geometry, QPaintDevice& device) override;
    void paintPage(QPainter& painter, const PageGeometry& geometry, int page,
                   ShapedTextCache& text) const override;

private:
    enum class Kind { Heading, ColumnHeader, Row };
    struct Item {
        Kind kind;
        std::size_t index; // group for a heading, row for a row
        double y;
        bool continued = false;
    };
    void paintCells(QPainter& painter, const PageGeometry& g, const Item& item,
                    ShapedTextCache& text) const;

    const ReportData& m_data;
    std::vector<RowGroup> m_groups;
    std::vector<int> m_fieldIndex;    // per column
    std::vector<double> m_widths;     // per column, pixels
    std::vector<QString> m_cells;     // row-major texts, formatted once
    double m_headingH = 0;
    double m_headerH = 0;
    double m_rowH = 0;
    double m_pad = 0;
    std::vector<std::vector<Item>> m_pages;
};

} // namespace hostfw::report::Internal
