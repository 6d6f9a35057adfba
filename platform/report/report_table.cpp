/*
 * Describes a report's rows as a flat table. Group headings have no place of their own there, so
 * tableColumns turns their fields into leading columns, followed by a calendar's date and the
 * layout's own columns.
 */
#include "platform/report/report_table.h"

#include "platform/core/errors.h"
#include "platform/core/text.h"

#include <algorithm>

namespace hostfw::report {

std::vector<std::string> headingFields(const std::string& pattern)
{
    std::vector<std::string> fields;
    for (std::size_t open = pattern.find('{'); open != std::string::npos;
         open = pattern.find('{', open + 1)) {
        const std::size_t close = pattern.find('}', open);
        if (close == std::string::npos)
            break;
        // Upper-cased like the lookup in fillHeading, so both find the same field. An unclosed
        // brace ends the list: "{filial} - {per" gives only FILIAL.
        fields.push_back(toUpper(pattern.substr(open + 1, close - open - 1)));
    }
    return fields;
}

std::vector<TableColumn> tableColumns(const ReportData& data)
{
    const ReportLayout& layout = data.definition.layout;
    auto column = [&](const std::string& field, const std::string& caption,
                      ColumnFormat format) {
        // Resolves the name to a position in the packet once, so a TableColumn can index each row
        // directly.
        const int index = data.packet.fieldIndex(field);
        if (index < 0)
            throw Error("report", "the query returns no field " + field + " for a column");
        return TableColumn{caption, static_cast<std::size_t>(index), format};
    };
    auto captionOf = [&](const std::string& field) {
        const auto it = layout.captions.find(field);
        // A field without a configured caption is headed by its own name.
        return it == layout.captions.end() ? field : it->second;
    };

    // A heading may name a field the query does not return: it prints as written there.
    std::vector<std::string> groupFields;
    for (const std::string& f : headingFields(layout.groupHeading))
        if (data.packet.fieldIndex(f) >= 0
            && std::find(groupFields.begin(), groupFields.end(), f) == groupFields.end())
            groupFields.push_back(f);
    // Adds the group fields the heading did not mention, without repeats: a heading "{A} {B}" with
    // group fields B and C gives A, B, C. Unlike heading fields they are not filtered, so an
    // unknown one throws in column.
    for (const std::string& f : layout.groupFields)
        if (std::find(groupFields.begin(), groupFields.end(), f) == groupFields.end())
            groupFields.push_back(f);
    std::vector<TableColumn> columns;
    for (const std::string& f : groupFields)
        columns.push_back(column(f, captionOf(f), ColumnFormat::Text));
    if (layout.kind == LayoutKind::Calendar)
        columns.push_back(column(layout.dateField, captionOf(layout.dateField),
                                 ColumnFormat::Date));
    for (const ReportColumn& c : layout.columns)
        columns.push_back(column(c.field, c.caption, c.format));
    return columns;
}

} // namespace hostfw::report
