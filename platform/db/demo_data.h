#pragma once

#include "platform/core/date.h"
#include "platform/db/connection.h"

namespace hostfw::db {

// Fills an empty, migrated database with the demo set: twelve branches (0012 rescinded) whose
// processing date is `today`, one periodicity of each day type (04 keeps off purchase
// holidays, 05 has no delivery days), the national holidays of this and next year for
// branches 0001 to 0008, the general parameters, operators DEMO and COMPRAS without
// passwords (the server sets them), four regional groupings, and the calculated calendars of
// today's year for branches 0001 to 0006. Does nothing when FILIAL already has rows. Runs in
// one transaction.
void loadDemoData(Connection& connection, const Date& today);

} // namespace hostfw::db
