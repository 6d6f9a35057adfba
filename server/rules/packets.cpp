/*
 * Builds field definitions and converts query rows to the types of those fields. Columns and
 * fields are paired by position, so the column order of a query must follow the field list given
 * with it.
 */
#include "server/rules/packets.h"

#include "platform/core/errors.h"

namespace cmpserver::Internal {

hostfw::FieldDef textField(const std::string& name, int size)
{
    hostfw::FieldDef def;
    def.name = name;
    def.type = hostfw::FieldType::String;
    def.size = size;
    return def;
}

hostfw::FieldDef dateField(const std::string& name)
{
    hostfw::FieldDef def;
    def.name = name;
    def.type = hostfw::FieldType::Date;
    return def;
}

hostfw::FieldDef integerField(const std::string& name)
{
    hostfw::FieldDef def;
    def.name = name;
    def.type = hostfw::FieldType::Integer;
    return def;
}

hostfw::FieldDef dateTimeField(const std::string& name)
{
    hostfw::FieldDef def;
    def.name = name;
    def.type = hostfw::FieldType::DateTime;
    return def;
}

hostfw::DataPacket typedPacket(std::vector<hostfw::FieldDef> fields,
                               const hostfw::DataPacket& rows)
{
    hostfw::DataPacket out;
    out.fields = std::move(fields);
    out.rows.reserve(rows.rows.size());
    for (const hostfw::Row& row : rows.rows) {
        // Checked before the fields are indexed by column. Only the number of columns is compared,
        // not their names, which lets desfazCaleComp return QTEXCL under QTINCL. A query without
        // rows passes unchecked.
        if (row.size() != out.fields.size())
            throw hostfw::Error("server", "query columns do not match the packet's fields");
        hostfw::Row typed;
        typed.reserve(row.size());
        for (std::size_t i = 0; i < row.size(); ++i)
            typed.push_back(hostfw::coerceToField(out.fields[i], row[i]));
        out.rows.push_back(std::move(typed));
    }
    return out;
}

} // namespace cmpserver::Internal
