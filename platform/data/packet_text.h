#pragma once

#include "platform/data/packet.h"

#include <string>
#include <string_view>

namespace hostfw {

// A packet's JSON text, written straight from its rows: the same bytes as
// toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), without building
// the JSON tree first (answers of the server carry packets of hundreds of rows).
void appendPacketJson(const DataPacket& packet, std::string& out);

// One value of a field as appendPacketJson writes it (the value already of the field's type).
void appendFieldValue(const FieldDef& def, const Variant& value, std::string& out);

// A JSON string as that dump writes it: invalid UTF-8 replaced, controls escaped.
void appendJsonString(std::string_view text, std::string& out);

} // namespace hostfw
