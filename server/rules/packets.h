#pragma once

#include "platform/data/packet.h"

#include <string>
#include <vector>

namespace cmpserver::Internal {

hostfw::FieldDef textField(const std::string& name, int size);
hostfw::FieldDef dateField(const std::string& name);
hostfw::FieldDef integerField(const std::string& name);
hostfw::FieldDef dateTimeField(const std::string& name);

// The rows of a query under the fields a screen names, column by column: engines disagree on
// the types of expressions and of SQLite's text dates, so each value is converted to its field.
hostfw::DataPacket typedPacket(std::vector<hostfw::FieldDef> fields,
                               const hostfw::DataPacket& rows);

} // namespace cmpserver::Internal
