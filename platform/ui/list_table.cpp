/*
 * Copies the shown fields of a data set into a table of display texts. One pass over the fields
 * fixes the columns, and one pass over the rows fills them in that same order, so a column index
 * found by field name also addresses the cell in a row. Branch marking comes last and edits the
 * copied texts, not the data set.
 */
#include "platform/ui/list_table.h"

#include "platform/core/session.h"
#include "platform/core/text.h"
#include "platform/data/client_data_set.h"

#include <algorithm>

namespace hostfw {

namespace {

// The index is a position among the shown columns, not in the data set; -1 means the field is
// absent or was filtered out.
int columnOf(const std::vector<Field*>& columns, const char* name)
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (equalsIgnoreCase(columns[i]->fieldName(), name))
            return int(i);
    return -1;
}

// Where branches are offered, a rescinded one says so, so it is not picked unawares.
void markRescinded(ListTable& table, const std::vector<Field*>& columns)
{
    const int code = columnOf(columns, "CDFILIAL");
    // A list that does not show CDFILIAL has no code to compare and stays unmarked, even if
    // NMFILIAL is shown.
    if (code < 0 || table.rows.empty())
        return;
    const std::vector<std::string> rescinded = RescindedBranches();
    if (rescinded.empty())
        return;
    const int name = columnOf(columns, "NMFILIAL");
    const int marked = name >= 0 ? name : code;
    // One note per row, so notes[r] belongs to rows[r]; an empty one means the row has nothing to
    // say.
    table.notes.assign(table.rows.size(), std::string());
    for (size_t r = 0; r < table.rows.size(); ++r) {
        std::vector<std::string>& row = table.rows[r];
        if (std::find(rescinded.begin(), rescinded.end(), trim(row[size_t(code)]))
            == rescinded.end())
            continue;
        row[size_t(marked)] += " (rescindida)";
        table.notes[r] = "Filial com contrato rescindido.";
    }
}

} // namespace

ListTable listTableOf(ClientDataSet& ds, const std::function<bool(const Field&)>& shown,
                      const std::function<void()>& atRow)
{
    ListTable table;
    std::vector<Field*> columns;
    for (Field* f : ds.fields()) {
        if (!shown(*f))
            continue;
        columns.push_back(f);
        table.columns.push_back({f->displayLabel(), f->displayWidth()});
    }
    const int startRow = ds.recNo();
    for (ds.first(); !ds.eof(); ds.next()) {
        std::vector<std::string> row;
        for (Field* f : columns)
            row.push_back(f->displayText());
        table.rows.push_back(std::move(row));
        if (atRow)
            atRow();
    }
    if (startRow > 0)
        ds.setRecNo(startRow);
    else
        ds.first();
    markRescinded(table, columns);
    return table;
}

} // namespace hostfw
