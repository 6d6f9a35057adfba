#pragma once

#include "platform/db/connection.h"

#include <map>
#include <string>
#include <vector>

namespace hostfw::db::test {

// Each column of a table as "NAME type [not null] [key]", from the engine's own catalogue.
std::vector<std::string> catalogueColumns(Connection& c, const std::string& table);
// The tables of the database (upper-case names) with their columns.
std::map<std::string, std::vector<std::string>> catalogue(Connection& c);
// The names of the indexes made by CREATE INDEX (not those of keys), upper-case, sorted.
std::vector<std::string> indexNames(Connection& c);

} // namespace hostfw::db::test
