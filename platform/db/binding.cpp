#include "platform/db/binding.h"

#include "platform/core/errors.h"
#include "platform/db/sql_tokens.h"

#include <charconv>
#include <cstdio>

namespace hostfw::db::Internal {

namespace {

[[noreturn]] void badValue(const FieldDef& field, const std::string& text)
{
    throw Error("db", "Column " + field.name + " holds \"" + text + "\", which is not a "
                          + fieldTypeName(field.type));
}

std::string timeText(const DateTime& dt)
{
    char buf[32];
    const int ms = dt.msecs;
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return dt.date.iso() + buf;
}

// "YYYY-MM-DD HH:MM:SS[.ffffff][+zz]" as engines print timestamps; the zone is dropped.
std::optional<DateTime> parseTimestamp(const std::string& text)
{
    if (text.size() < 10)
        return std::nullopt;
    const auto day = Date::parseIso(std::string_view(text).substr(0, 10));
    if (!day)
        return std::nullopt;
    if (text.size() == 10)
        return DateTime(*day);
    if (text.size() < 19 || (text[10] != ' ' && text[10] != 'T'))
        return std::nullopt;
    const auto base = DateTime::parseIso(std::string_view(text).substr(0, 19));
    if (!base)
        return std::nullopt;
    DateTime dt = *base;
    std::size_t i = 19;
    if (i < text.size() && text[i] == '.') {
        int ms = 0;
        int digits = 0;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (digits++ < 3)
                ms = ms * 10 + (text[i] - '0');
        }
        for (; digits < 3; ++digits)
            ms *= 10;
        dt.msecs += ms;
    }
    if (i < text.size() && text[i] != '+' && text[i] != '-' && text[i] != 'Z')
        return std::nullopt;
    return dt;
}

} // namespace

void checkBinding(const std::string& sql, const Params& params)
{
    checkBinding(parameterNames(sql), params);
}

void checkBinding(const std::vector<std::string>& used, const Params& params)
{
    for (const std::string& name : used) {
        if (!params.findParam(name))
            throw Error("db", "The statement uses parameter " + name + ", which was not given");
    }
    for (const Param& p : params.items()) {
        bool found = false;
        for (const std::string& name : used)
            found = found || sameKey(name, p.name());
        if (!found)
            throw Error("db", "Parameter " + p.name() + " is not declared by the statement");
    }
}

std::string valueText(const Param& param)
{
    const Variant& v = param.value();
    switch (v.type()) {
    case Variant::Type::DateTime: {
        const DateTime dt = v.toDateTime();
        if (param.type() == FieldType::Date || dt.msecs == 0)
            return dt.date.iso();
        return timeText(dt);
    }
    case Variant::Type::Boolean: return v.toBool() ? "true" : "false";
    case Variant::Type::Float: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", v.toFloat());
        return buf;
    }
    default: return v.toText();
    }
}

Variant valueFromText(const FieldDef& field, const std::string& text)
{
    switch (field.type) {
    case FieldType::String: return Variant(text);
    case FieldType::Date: {
        const auto dt = parseTimestamp(text);
        if (!dt)
            badValue(field, text);
        return Variant(dt->date);
    }
    case FieldType::DateTime: {
        const auto dt = parseTimestamp(text);
        if (!dt)
            badValue(field, text);
        return Variant(*dt);
    }
    case FieldType::Integer: {
        long long v = 0;
        const char* end = text.data() + text.size();
        auto [p, ec] = std::from_chars(text.data(), end, v);
        if (ec != std::errc() || p != end)
            badValue(field, text);
        return Variant(v);
    }
    case FieldType::Float: {
        double v = 0;
        const char* end = text.data() + text.size();
        auto [p, ec] = std::from_chars(text.data(), end, v);
        if (ec != std::errc() || p != end)
            badValue(field, text);
        return Variant(v);
    }
    case FieldType::Boolean:
        if (text == "t" || text == "true" || text == "1")
            return Variant(true);
        if (text == "f" || text == "false" || text == "0")
            return Variant(false);
        badValue(field, text);
    }
    badValue(field, text);
}

int declaredSize(const std::string& declType)
{
    const std::size_t open = declType.find('(');
    if (open == std::string::npos)
        return 0;
    int size = 0;
    const char* begin = declType.data() + open + 1;
    std::from_chars(begin, declType.data() + declType.size(), size);
    return size;
}

} // namespace hostfw::db::Internal
