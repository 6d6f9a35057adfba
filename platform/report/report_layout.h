#pragma once

#include "platform/report/report_page.h"
#include "platform/report/shaped_text.h"

#include <memory>
#include <string>
#include <vector>

class QPainter;

namespace hostfw::report::Internal {

// One group of consecutive rows with the same values in the group fields.
struct RowGroup {
    std::string heading;
    std::size_t first = 0;
    std::size_t last = 0; // one past the end
};

// Splits the rows into groups (one group with an empty heading when there are no group
// fields). Throws hostfw::Error naming a group field the query does not return.
std::vector<RowGroup> groupRows(const ReportLayout& layout, const DataPacket& packet);

// A layout kind: splits the content into pages, then paints any of them.
class ReportLayoutPainter {
public:
    virtual ~ReportLayoutPainter() = default;
    // Returns the number of pages (at least one).
    virtual int paginate(const PageGeometry& geometry, QPaintDevice& device) = 0;
    virtual void paintPage(QPainter& painter, const PageGeometry& geometry, int page,
                           ShapedTextCache& text) const = 0;
};

std::unique_ptr<ReportLayoutPainter> makeLayoutPainter(const ReportData& data);

// The text of the page shown when the query returned no row.
extern const char* const kNoRowsText;

} // namespace hostfw::report::Internal
