#pragma once

#include "platform/db/connection.h"

namespace hostfw::db::Internal {

// The statements of migration 1 (platform/db/migration_001.<engine>.sql), built into the
// library so that an installed program needs no data files.
const char* baseSchemaScript(Engine engine);

} // namespace hostfw::db::Internal
