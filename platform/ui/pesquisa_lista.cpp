/*
 * Shows a data set as a list with check marks and converts between those marks and a code list.
 * Row numbers are the link: keys[i] is the key of table row i, gathered in the pass that builds
 * the table, so the picker deals only in indexes. A null or inactive data set still opens the
 * list, without rows.
 */
#include "platform/ui/pesquisa_lista.h"

#include "platform/core/host_ui.h"
#include "platform/core/text.h"
#include "platform/data/client_data_set.h"
#include "platform/data/data_source.h"
#include "platform/ui/list_table.h"

#include <algorithm>

namespace hostfw {

bool PesquisaLista(DataSource& source, const std::string& keyField, const std::string& title,
                   bool /*option*/, std::string& list)
{
    ClientDataSet* ds = source.dataSet();
    ListTable table;
    std::vector<std::string> keys;
    std::vector<int> marked;
    const CodeList chosen = CodeList::parse(list);

    if (ds && ds->active()) {
        Field& key = ds->fieldByName(keyField);
        // The marker column of the server's branch packets is the list's own check column.
        const auto shown = [](const Field& f) {
            return f.visible() && !equalsIgnoreCase(f.fieldName(), "IDMARCADO");
        };
        table = listTableOf(*ds, shown, [&] {
            keys.push_back(trim(key.asString()));
            const bool in = chosen.all
                            || std::find(chosen.codes.begin(), chosen.codes.end(), keys.back())
                                   != chosen.codes.end();
            // The key was just pushed, so its index, size() - 1, is the number of the current
            // table row.
            if (in)
                marked.push_back(int(keys.size()) - 1);
        });
    }

    const auto result = hostUi().pickMany(title, table, marked);
    if (!result)
        return false;
    std::vector<int> rows = *result;
    // Codes come out in row order, whatever order the picker returned.
    std::sort(rows.begin(), rows.end());
    CodeList out;
    out.chosen = true;
    for (int r : rows)
        if (r >= 0 && r < int(keys.size()))
            out.codes.push_back(keys[size_t(r)]);
    list = out.text();
    return true;
}

} // namespace hostfw
