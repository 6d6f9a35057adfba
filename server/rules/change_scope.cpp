#include "server/rules/change_scope.h"

#include "platform/db/connection.h"
#include "platform/db/dialect.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cmpserver::Internal {

using hostfw::db::Params;

namespace {

// A few codes named in the text, many as one JSON parameter: binding thousands of names one
// by one costs more than the statement.
std::string inList(const hostfw::db::Dialect& dialect, const std::string& column,
                   const std::string& prefix, const char* type,
                   const std::vector<std::string>& codes, Params& params)
{
    if (codes.size() > ChangeScope::namedSeries) {
        nlohmann::json rows = nlohmann::json::array();
        for (const std::string& code : codes)
            rows.push_back({code});
        params.set(prefix + "J", rows.dump());
        return column + " IN (SELECT J.CODIGO FROM "
               + dialect.jsonRows(prefix + "J", {{"CODIGO", type}}) + " J)";
    }
    std::string sql = column + " IN (";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::string name = prefix + std::to_string(i);
        sql += (i ? ", :" : ":") + name;
        params.set(name, codes[i]);
    }
    return sql + ")";
}

} // namespace

std::string ChangeScope::seriesRows(const hostfw::db::Dialect& sql, Params& params) const
{
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& [branch, peri] : series)
        rows.push_back({branch, peri});
    params.set("P_HSSERIES", rows.dump());
    return sql.jsonRows("P_HSSERIES", {{"CDFILIAL", "varchar(4)"}, {"CDPERIENTR", "varchar(2)"}});
}

std::string ChangeScope::condition(const hostfw::db::Dialect& dialect,
                                   const std::string& alias, Params& params) const
{
    // IN rather than a correlated EXISTS: each series is sought by CALECOMP's key instead of
    // every branch's days being scanned, twice a call. A few series are named in the text, so
    // the planner knows how few rows they are (it takes a JSON array for a hundred, which
    // among a thousand branches makes scanning the table look cheaper).
    if (!window && series.empty())
        return "1 = 0";
    if (!window && series.size() <= namedSeries) {
        std::string sql = "(" + alias + "CDFILIAL, " + alias + "CDPERIENTR) IN (";
        for (std::size_t i = 0; i < series.size(); ++i) {
            const std::string n = std::to_string(i);
            sql += (i ? ", (:P_HSF" : "(:P_HSF") + n + ", :P_HSP" + n + ")";
            params.set("P_HSF" + n, series[i].first).set("P_HSP" + n, series[i].second);
        }
        return sql + ")";
    }
    if (!window)
        return "(" + alias + "CDFILIAL, " + alias + "CDPERIENTR) IN (SELECT S.CDFILIAL,"
               " S.CDPERIENTR FROM " + seriesRows(dialect, params) + " S)";
    std::string sql = alias + "DTENTREGA >= :P_HSINI AND " + alias + "DTENTREGA <= :P_HSFIM";
    params.set("P_HSINI", first).set("P_HSFIM", last);
    if (!allBranches)
        sql += " AND " + (branches.empty() ? std::string("1 = 0")
                                            : inList(dialect, alias + "CDFILIAL", "P_HSF",
                                                     "varchar(4)", branches, params));
    if (!exceptBranch.empty()) {
        sql += " AND " + alias + "CDFILIAL <> :P_HSEXC";
        params.set("P_HSEXC", exceptBranch);
    }
    if (!periodicities.empty())
        sql += " AND " + inList(dialect, alias + "CDPERIENTR", "P_HSP", "varchar(2)",
                                periodicities, params);
    return sql;
}

std::vector<std::string> ChangeScope::branchCodes(hostfw::db::Connection& db) const
{
    std::vector<std::string> codes;
    if (!window) {
        for (const auto& s : series)
            codes.push_back(s.first);
    } else if (!allBranches) {
        codes = branches;
    } else {
        for (const auto& r : db.select("SELECT CDFILIAL FROM FILIAL").rows)
            codes.push_back(r.at(0).toText());
    }
    codes.erase(std::remove(codes.begin(), codes.end(), exceptBranch), codes.end());
    return codes;
}

} // namespace cmpserver::Internal
