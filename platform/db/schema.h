#pragma once

#include "platform/db/connection.h"
#include "platform/db/demo_data.h"

#include <vector>

namespace hostfw::db {

// Brings the database to the latest schema: applies, in one transaction, every numbered
// migration that SCHEMA_VERSION does not list yet. Running it again is harmless; two programs
// running it at once apply each migration once. Needs a writing connection.
void migrate(Connection& connection);

// The highest migration applied (0 for an empty database).
int schemaVersion(Connection& connection);
// The highest migration this program knows.
int latestSchemaVersion();
// The numbers of the migrations this build knows, in order (not every number need be there).
std::vector<int> schemaMigrations();

} // namespace hostfw::db
