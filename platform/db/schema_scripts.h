#pragma once

#include "platform/db/connection.h"

namespace hostfw::db::Internal {

// The statements of a migration for an engine (platform/db/migration_NNN.<engine>.sql), built
// into the library so that an installed program needs no data files; null when there is none.
const char* migrationScript(int version, Engine engine);

} // namespace hostfw::db::Internal
