#pragma once

#include "platform/core/variant.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostfw {

enum class FieldType { String, Date, DateTime, Integer, Float, Boolean };

// "string", "date", "datetime", "integer", "float", "boolean".
const char* fieldTypeName(FieldType type);
std::optional<FieldType> fieldTypeFromName(std::string_view name);

// A field's definition: what packets carry (name, type, size) plus display settings.
struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0; // characters, for strings; 0 = no limit
    std::string displayLabel; // empty: the name
    int displayWidth = 0;     // characters; 0: from the size
    bool visible = true;
    bool readOnly = false;
    bool fixedChar = false;

    // The field as packets carry it: name, type and size, and the display settings that
    // differ from the defaults.
    nlohmann::json toJson() const;
};

// A field of that name, type and size with default display settings (brace initialisation
// of FieldDef with fewer members warns under -Wextra).
FieldDef makeField(std::string name, FieldType type, int size = 0, std::string displayLabel = {},
                   int displayWidth = 0, bool visible = true);

using Row = std::vector<Variant>;

// A data packet as it travels between server and client:
// {"fields": [{"name": "CDFILIAL", "type": "string", "size": 4}, ...],
//  "rows": [["0001", "01", "2024-03-05", null], ...]}.
// Values in rows are typed after their field: Text, DateTime (dates at midnight), Integer,
// Float, Boolean, or Null.
struct DataPacket {
    std::vector<FieldDef> fields;
    std::vector<Row> rows;

    // Throws hostfw::Error (category "packet") naming the row and field for anything that does
    // not fit: unknown type, a row whose length differs from the fields, an impossible date, a
    // value of the wrong kind, a text longer than its size.
    static DataPacket fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;
    // Index of the field, or -1.
    int fieldIndex(std::string_view name) const;
};

// The change log of a data set as the server receives it:
// {"fields": [...], "changes": [{"op": "insert", "row": [...]}, {"op": "delete", "row": [...]},
//  {"op": "update", "old": [...], "row": [...]}]}.
struct Delta {
    enum class Op { Insert, Delete, Update };
    struct Change {
        Op op = Op::Insert;
        Row old; // update only: the row as it was loaded
        Row row; // insert, update: the new row; delete: the row removed
    };
    std::vector<FieldDef> fields;
    std::vector<Change> changes;

    // Same checks as DataPacket::fromJson, plus the op names.
    static Delta fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;
    int fieldIndex(std::string_view name) const;
};

// Converts a value to the kind a field of that type holds (text "2024-03-05" into a date, ...).
// Empty values become Null. Throws hostfw::Error (category "data") when it cannot.
Variant coerceToField(const FieldDef& def, const Variant& value);

} // namespace hostfw
