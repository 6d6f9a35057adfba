#include "platform/data/packet_text.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace hostfw {

namespace {

using nlohmann::json;

void appendDump(const json& j, std::string& out)
{
    out += j.dump(-1, ' ', false, json::error_handler_t::replace);
}

void appendInteger(long long value, std::string& out)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void appendDigits(int value, int width, std::string& out)
{
    char buf[8];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        buf[i] = static_cast<char>('0' + value % 10);
    out.append(buf, static_cast<std::size_t>(width));
}

// "YYYY-MM-DD" as Date::iso writes it, without going through snprintf.
void appendDate(const Date& d, std::string& out)
{
    if (!d.valid() || d.year() < 1 || d.year() > 9999) {
        appendJsonString(d.iso(), out);
        return;
    }
    out += '"';
    appendDigits(d.year(), 4, out);
    out += '-';
    appendDigits(d.month(), 2, out);
    out += '-';
    appendDigits(d.day(), 2, out);
    out += '"';
}

} // namespace

void appendFieldValue(const FieldDef& def, const Variant& v, std::string& out)
{
    if (v.isEmpty()) {
        out += "null";
        return;
    }
    switch (def.type) {
    case FieldType::String: appendJsonString(v.toText(), out); return;
    case FieldType::Date: appendDate(v.toDateTime().date, out); return;
    case FieldType::DateTime: appendJsonString(v.toDateTime().iso(), out); return;
    case FieldType::Integer: appendInteger(v.toInteger(), out); return;
    case FieldType::Float: appendDump(json(v.toFloat()), out); return;
    case FieldType::Boolean: out += v.toBool() ? "true" : "false"; return;
    }
    out += "null";
}

namespace {

// Fields are few: their text comes from the one place that knows their keys.
void appendField(const FieldDef& def, std::string& out)
{
    appendDump(def.toJson(), out);
}

} // namespace

void appendJsonString(std::string_view text, std::string& out)
{
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Anything but plain printable ASCII takes the library's escaping and replacement.
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
            appendDump(json(std::string(text)), out);
            return;
        }
    }
    out += '"';
    out += text;
    out += '"';
}

void appendPacketJson(const DataPacket& packet, std::string& out)
{
    out += "{\"fields\":[";
    for (std::size_t i = 0; i < packet.fields.size(); ++i) {
        if (i > 0)
            out += ',';
        appendField(packet.fields[i], out);
    }
    out += "],\"rows\":[";
    const std::size_t columns = packet.fields.size();
    for (std::size_t r = 0; r < packet.rows.size(); ++r) {
        const Row& row = packet.rows[r];
        out += r > 0 ? ",[" : "[";
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0)
                out += ',';
            if (c < row.size())
                appendFieldValue(packet.fields[c], row[c], out);
            else
                out += "null";
        }
        out += ']';
    }
    out += "]}";
}

} // namespace hostfw
