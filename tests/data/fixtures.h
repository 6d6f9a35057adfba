#pragma once

#include "platform/data/client_data_set.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace hostfw::testing {

// A calendar packet as the server sends it: dates for DTENTREGA and DTANTPROXENT.
inline nlohmann::json calendarJson(const std::vector<std::string>& days)
{
    nlohmann::json rows = nlohmann::json::array();
    for (size_t i = 0; i < days.size(); ++i) {
        nlohmann::json next = i + 1 < days.size() ? nlohmann::json(days[i + 1]) : nullptr;
        rows.push_back({"0001", "01", days[i], next});
    }
    return {{"fields",
             {{{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}},
              {{"name", "CDPERIENTR"}, {"type", "string"}, {"size", 2}},
              {{"name", "DTENTREGA"}, {"type", "date"}, {"size", 0}},
              {{"name", "DTANTPROXENT"}, {"type", "date"}, {"size", 0}}}},
            {"rows", rows}};
}

// The calendar data set with its persistent fields, as the calendar screen declares them.
inline void addCalendarFields(ClientDataSet& ds)
{
    ds.addField(makeField("CDFILIAL", FieldType::String, 4));
    ds.addField(makeField("CDPERIENTR", FieldType::String, 2));
    ds.addField(makeField("DTENTREGA", FieldType::DateTime));
    ds.addField(makeField("DTANTPROXENT", FieldType::DateTime));
}

inline std::vector<std::string> column(const ClientDataSet& ds, const std::string& field)
{
    std::vector<std::string> out;
    for (const auto& v : ds.columnValues(field))
        out.push_back(v.isEmpty() ? "<null>" : v.toText());
    return out;
}

} // namespace hostfw::testing
