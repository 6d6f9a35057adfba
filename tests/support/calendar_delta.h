/*
 * Builds the one-insert delta that tests hand to SetCaleComp: a description of four fields, then a
 * single change with its row.
 */
#pragma once

#include "platform/core/date.h"

#include <nlohmann/json.hpp>

#include <string>

namespace hostfw::test {

// The calendar screen's delta (SetCaleComp's argument) adding one delivery day.
inline nlohmann::json oneDayDelta(const std::string& branch, const std::string& periodicity,
                                  const Date& day)
{
    // The row's values match the fields by position, so the trailing null belongs to DTANTPROXENT.
    return {{"fields",
             {{{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}},
              {{"name", "CDPERIENTR"}, {"type", "string"}, {"size", 2}},
              {{"name", "DTENTREGA"}, {"type", "date"}},
              {{"name", "DTANTPROXENT"}, {"type", "date"}}}},
            {"changes",
             {{{"op", "insert"}, {"row", {branch, periodicity, day.iso(), nullptr}}}}}};
}

} // namespace hostfw::test
