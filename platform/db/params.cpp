/*
 * Holds a statement's named parameters, each with a declared type that its values are converted
 * to. Parameters are declared by add, by fromSql from the names in the SQL text, or by set on
 * first use; every setter then goes through Param::setValue, which stores null, a converted value,
 * or throws. Lookups share findParam, which scans short lists and keeps an index for longer ones.
 */
#include "platform/db/params.h"

#include "platform/core/errors.h"
#include "platform/db/sql_tokens.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace hostfw::db {

namespace {

[[noreturn]] void cannotTake(const std::string& name, FieldType type, const Variant& value)
{
    throw Error("db", "Parameter " + name + " (" + fieldTypeName(type) + ") cannot take the value "
                          + value.debugText());
}

// The whole text must be a number: "12x", "12 " and an empty text give nullopt, and so does a
// value too large for long long. from_chars also refuses a leading plus sign.
std::optional<long long> parseInteger(const std::string& text)
{
    long long v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end)
        return std::nullopt;
    return v;
}

// Independent of the locale: "1.5" is taken, while "1,5" stops at the comma and gives nullopt.
std::optional<double> parseFloat(const std::string& text)
{
    double v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end)
        return std::nullopt;
    return v;
}

// The value as the parameter's type holds it; nullopt when it does not fit.
std::optional<Variant> convert(FieldType type, const Variant& v)
{
    using T = Variant::Type;
    const T t = v.type();
    switch (type) {
    case FieldType::String:
        // A time of zero is written as the date alone, so a plain date does not gain a time when
        // bound as text.
        if (t == T::DateTime) {
            const DateTime dt = v.toDateTime();
            return Variant(dt.msecs == 0 ? dt.date.iso() : dt.iso());
        }
        if (t == T::Array)
            return std::nullopt;
        return Variant(v.toText());
    case FieldType::Date:
    case FieldType::DateTime: {
        std::optional<DateTime> dt;
        if (t == T::DateTime)
            dt = v.toDateTime();
        else if (t == T::Text)
            dt = DateTime::parseIso(v.toText());
        if (!dt)
            return std::nullopt;
        // A Date parameter drops the time of day, so it compares equal to a plain date.
        if (type == FieldType::Date)
            dt->msecs = 0;
        return Variant(*dt);
    }
    case FieldType::Integer:
        if (t == T::Integer)
            return v;
        if (t == T::Boolean)
            return Variant(v.toBool() ? 1LL : 0LL);
        if (t == T::Float) {
            const double d = v.toFloat();
            // Whole numbers pass and fractions do not: 2.0 becomes 2, 2.5 is refused. The bound
            // lies just under 2^53 (about 9.007e15), up to which a double holds each integer
            // exactly. NaN fails the first test and infinity the second.
            if (std::trunc(d) != d || std::abs(d) > 9.0e15)
                return std::nullopt;
            return Variant(static_cast<long long>(d));
        }
        if (t == T::Text) {
            if (auto i = parseInteger(v.toText()))
                return Variant(*i);
        }
        return std::nullopt;
    case FieldType::Float:
        if (t == T::Float)
            return v;
        if (t == T::Integer)
            return Variant(static_cast<double>(v.toInteger()));
        if (t == T::Text) {
            if (auto d = parseFloat(v.toText()))
                return Variant(*d);
        }
        return std::nullopt;
    case FieldType::Boolean:
        if (t == T::Boolean)
            return v;
        // Other integers are refused rather than read as true, so a 2 gives an error.
        if (t == T::Integer && (v.toInteger() == 0 || v.toInteger() == 1))
            return Variant(v.toInteger() == 1);
        if (t == T::Text) {
            const std::string s = Internal::paramKey(v.toText());
            if (s == "TRUE" || s == "1")
                return Variant(true);
            if (s == "FALSE" || s == "0")
                return Variant(false);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The type a value brings to a parameter that Params::set declares on the way.
FieldType typeOfValue(const Variant& v)
{
    switch (v.type()) {
    case Variant::Type::Integer: return FieldType::Integer;
    case Variant::Type::Float: return FieldType::Float;
    case Variant::Type::Boolean: return FieldType::Boolean;
    case Variant::Type::DateTime:
        return v.toDateTime().msecs == 0 ? FieldType::Date : FieldType::DateTime;
    // Null lands here too, and the type then stays: after set("X", null), set("X", 5) stores the
    // text form of 5, not an integer.
    default: return FieldType::String;
    }
}

} // namespace

void Param::setValue(const Variant& value)
{
    // Checked before the type, so a parameter of any type can be null.
    if (value.isEmpty()) {
        m_value = Variant::null();
        return;
    }
    // An empty text means "no date" or "no number", as a cleared edit gives it.
    if (m_type != FieldType::String && value.type() == Variant::Type::Text
        && value.toText().empty()) {
        m_value = Variant::null();
        return;
    }
    // m_value is assigned after a successful conversion, so a refused value leaves the former one
    // in place.
    auto converted = convert(m_type, value);
    if (!converted)
        cannotTake(m_name, m_type, value);
    m_value = std::move(*converted);
}

void Param::setAsString(const std::string& v)
{
    setValue(Variant(v));
}

void Param::setAsDate(const Date& v)
{
    // An invalid date is bound as null instead of being refused.
    setValue(v.valid() ? Variant(v) : Variant::null());
}

void Param::setAsDateTime(const DateTime& v)
{
    setValue(v.date.valid() ? Variant(v) : Variant::null());
}

void Param::setAsInteger(long long v)
{
    setValue(Variant(v));
}

Params Params::fromSql(const std::string& sql)
{
    Params params;
    for (const std::string& name : parameterNames(sql))
        params.add(name);
    return params;
}

Param& Params::add(const std::string& name, FieldType type)
{
    // A name declared before keeps its place in the list and takes the new type, so no name is
    // held twice.
    if (Param* existing = findParam(name)) {
        existing->setType(type);
        return *existing;
    }
    m_items.emplace_back(name, type);
    return m_items.back();
}

Param& Params::paramByName(const std::string& name)
{
    if (Param* p = findParam(name))
        return *p;
    throw Error("db", "Parameter " + name + " is not declared by the statement");
}

const Param& Params::paramByName(const std::string& name) const
{
    if (const Param* p = findParam(name))
        return *p;
    throw Error("db", "Parameter " + name + " is not declared by the statement");
}

namespace {

// Below this many, a scan is as quick as the index and needs no memory.
constexpr std::size_t scannedParams = 16;

// Must treat as equal the same names as Internal::sameKey, or a lookup could change its answer
// once the list passes scannedParams. The cast to unsigned char is needed because toupper is
// undefined for negative values.
std::string upperKey(const std::string& name)
{
    std::string key = name;
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

} // namespace

Param* Params::findParam(const std::string& name)
{
    if (m_items.size() <= scannedParams) {
        for (Param& p : m_items) {
            if (Internal::sameKey(p.name(), name))
                return &p;
        }
        return nullptr;
    }
    // Names never change and items are only appended, so the index only ever grows.
    if (m_indexed > m_items.size()) {
        m_index.clear();
        m_indexed = 0;
    }
    // Catches up on items added since the last lookup: with 17 indexed out of 20, three are added.
    // The first lookup past the limit indexes the whole list.
    for (; m_indexed < m_items.size(); ++m_indexed)
        m_index.emplace(upperKey(m_items[m_indexed].name()), m_indexed); // the first one wins
    const auto found = m_index.find(upperKey(name));
    return found == m_index.end() ? nullptr : &m_items[found->second];
}

const Param* Params::findParam(const std::string& name) const
{
    // A const lookup can still extend the index, so two threads must not search the same long list
    // at once.
    return const_cast<Params*>(this)->findParam(name);
}

// Takes the type from the value for a new name only; a declared parameter keeps its type, and the
// value is converted to it or refused. Returning the list allows chained calls.
Params& Params::set(const std::string& name, const Variant& value)
{
    Param* p = findParam(name);
    if (!p)
        p = &add(name, typeOfValue(value));
    p->setValue(value);
    return *this;
}

// Lists each name once, in order of first appearance and in its first spelling. keys runs beside
// names with the form used for comparison.
std::vector<std::string> parameterNames(const std::string& sql)
{
    std::vector<std::string> names;
    std::vector<std::string> keys;
    for (const Internal::ParamToken& t : Internal::findParamTokens(sql)) {
        const std::string key = Internal::paramKey(t.name);
        bool seen = false;
        for (const std::string& k : keys)
            seen = seen || k == key;
        if (!seen) {
            keys.push_back(key);
            names.push_back(t.name);
        }
    }
    return names;
}

} // namespace hostfw::db
