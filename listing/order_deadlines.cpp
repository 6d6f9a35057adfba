// The report's order deadline column: the query lists the days, the application server counts
// their deadlines (lead time, weekends and the branch's purchase holidays).
#include "listing/tfrm_list_cale_comp.h"

#include "platform/core/date.h"
#include "platform/core/host_ui.h"
#include "platform/net/net_connection.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {

// The longest range one GetPrazCaleComp takes.
constexpr long kDaysPerCall = 3660;

// Null, a number or any other non-string value becomes an empty text instead of a thrown type
// error. An empty date then fails to parse and its row is skipped.
std::string textOf(const nlohmann::json& v)
{
    return v.is_string() ? v.get<std::string>() : std::string();
}

} // namespace

// Fills DSPEDIDO in two passes: it first collects the server's deadlines by branch, periodicity
// and delivery day, then looks up each report row under the same three values.
void TfrmListCaleComp::rpddPadraoAfterGetRows(hostfw::report::ReportData& report)
{
    hostfw::DataPacket& packet = report.packet;
    const int column = packet.fieldIndex("DSPEDIDO");
    const int branchColumn = packet.fieldIndex("CDFILIAL");
    const int periColumn = packet.fieldIndex("CDPERIENTR");
    const int dayColumn = packet.fieldIndex("DTENTREGA");
    // A definition without the column (a copy saved before it) has nothing to fill.
    if (column < 0 || branchColumn < 0 || periColumn < 0 || dayColumn < 0 || packet.rows.empty())
        return;
    // The range comes from the report's own parameters, not from the controls, so it is the one
    // the rows were asked for.
    const hostfw::Date first = report.params.paramByName("P_DTINI").value().toDate();
    const hostfw::Date last = report.params.paramByName("P_DTFIM").value().toDate();
    if (!first.valid() || !last.valid() || last < first)
        return;

    using Key = std::tuple<std::string, std::string, long>;
    // The day is kept as a serial number, so the date formats of the packet and the server need
    // not agree.
    std::map<Key, std::string> shown;
    hostfw::BusyScope busy(6);
    for (hostfw::Date from = first; from <= last;) {
        // Both ends count, hence the minus one: from serial 1000 the slice runs to 4659, which is
        // 3660 days, and the next starts at 4660.
        const hostfw::Date to =
            std::min(last, hostfw::Date::fromSerial(from.serial() + kDaysPerCall - 1));
        const nlohmann::json answer = hostfw::CheckResultServ(
            netCaleComp.call(
                "GetPrazCaleComp",
                {report.params.paramByName("L_LST_FILIAL").value().toText(),
                 report.params.paramByName("L_LST_PERI").value().toText(), from.iso(), to.iso()}),
            true, 0);
        // An answer that is not an object adds nothing; the loop goes on with the next slice.
        if (answer.is_object()) {
            std::map<std::string, std::size_t> at;
            const auto fields = answer.value("fields", nlohmann::json::array());
            // Columns are found by name, so their order in the answer does not matter.
            for (std::size_t i = 0; i < fields.size(); ++i)
                at[fields[i].value("name", "")] = i;
            // Without one of these the method ends before any report row is written, even if
            // earlier slices brought deadlines.
            for (const char* name : {"CDFILIAL", "CDPERIENTR", "DTENTREGA", "DTPEDIDO"})
                if (!at.contains(name))
                    return;
            for (const auto& row : answer.value("rows", nlohmann::json::array())) {
                // The first ten characters are the ISO date; a time part after them is cut off.
                const auto day =
                    hostfw::Date::parseIso(textOf(row.at(at["DTENTREGA"])).substr(0, 10));
                const auto deadline =
                    hostfw::Date::parseIso(textOf(row.at(at["DTPEDIDO"])).substr(0, 10));
                if (!day || !deadline)
                    continue;
                // IDVENCIDO is optional: without it no deadline is marked as overdue.
                const bool overdue =
                    at.contains("IDVENCIDO") && textOf(row.at(at["IDVENCIDO"])) == "S";
                shown[{textOf(row.at(at["CDFILIAL"])), textOf(row.at(at["CDPERIENTR"])),
                       day->serial()}] =
                    deadline->format("dd/mm/yyyy") + (overdue ? " (vencido)" : "");
            }
        }
        if (to == last)
            break;
        from = to.addDays(1);
    }
    // A row with no deadline found gets null, which also replaces whatever the column held.
    for (hostfw::Row& row : packet.rows) {
        const auto it = shown.find({row[branchColumn].toText(), row[periColumn].toText(),
                                    row[dayColumn].toDate().serial()});
        row[column] = it == shown.end() ? hostfw::Variant::null() : hostfw::Variant(it->second);
    }
}
