#pragma once

#include "platform/db/connection.h"

namespace hostfw::db::Internal {

// The statements of db/schema.<engine>.sql, built into the library so that an installed
// program needs no data files.
const char* baseSchemaScript(Engine engine);

} // namespace hostfw::db::Internal
