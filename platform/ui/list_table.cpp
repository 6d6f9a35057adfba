#include "platform/ui/list_table.h"

#include "platform/data/client_data_set.h"

namespace hostfw {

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
    return table;
}

} // namespace hostfw
