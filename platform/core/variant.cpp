/*
 * Converts, compares and prints values whose type is known only at run time. Each conversion
 * switches on type(), which comes straight from the position held in the std::variant, and then
 * reads that alternative. A type with no sensible result goes to cannot(), while text that does
 * not parse gets its own error quoting it. compare() gives an order for sorting that is looser
 * than operator==, and debugText() covers the two types toText() refuses.
 */
#include "platform/core/variant.h"

#include "platform/core/errors.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace hostfw {

namespace {

[[noreturn]] void cannot(Variant::Type from, const char* to)
{
    throw Error("variant", std::string("Não é possível converter um valor do tipo ")
                               + typeName(from) + " em " + to);
}

} // namespace

const char* typeName(Variant::Type t)
{
    switch (t) {
    case Variant::Type::Unassigned: return "Unassigned";
    case Variant::Type::Null: return "Null";
    case Variant::Type::Text: return "Text";
    case Variant::Type::Integer: return "Integer";
    case Variant::Type::Float: return "Float";
    case Variant::Type::DateTime: return "DateTime";
    case Variant::Type::Boolean: return "Boolean";
    case Variant::Type::Array: return "Array";
    }
    return "?";
}

Variant Variant::null() { return Variant(NullTag{}); }

// The enumerators of Type must stand in the same order as the alternatives of Storage: Text is 2
// in both. Moving one without the other would make conversions read the wrong alternative.
Variant::Type Variant::type() const { return static_cast<Type>(m_v.index()); }

std::string Variant::toText() const
{
    switch (type()) {
    case Type::Unassigned: return {};
    case Type::Text: return std::get<std::string>(m_v);
    case Type::Integer: return std::to_string(std::get<std::int64_t>(m_v));
    case Type::Float: {
        char buf[64];
        // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 prints as "0.3".
        std::snprintf(buf, sizeof buf, "%.15g", std::get<double>(m_v));
        return buf;
    }
    case Type::DateTime: return std::get<DateTime>(m_v).iso(true);
    case Type::Boolean: return std::get<bool>(m_v) ? "True" : "False";
    case Type::Null:
    case Type::Array: break;
    }
    cannot(type(), "texto");
}

std::int64_t Variant::toInteger() const
{
    switch (type()) {
    case Type::Integer: return std::get<std::int64_t>(m_v);
    case Type::Float: {
        const double d = std::get<double>(m_v);
        if (!std::isfinite(d))
            cannot(type(), "inteiro");
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        return static_cast<std::int64_t>(std::llround(d));
    }
    case Type::Boolean: return std::get<bool>(m_v) ? 1 : 0;
    case Type::Text: {
        const auto& s = std::get<std::string>(m_v);
        std::int64_t v = 0;
        size_t b = s.find_first_not_of(' ');
        size_t e = s.find_last_not_of(' ');
        if (b != std::string::npos) {
            auto [p, ec] = std::from_chars(s.data() + b, s.data() + e + 1, v);
            // The number must fill the text between the outer blanks: " 12 " is 12, while "12a"
            // and a value beyond 64 bits reach the throw.
            if (ec == std::errc() && p == s.data() + e + 1)
                return v;
        }
        throw Error("variant", "'" + s + "' não é um número inteiro válido");
    }
    default: cannot(type(), "inteiro");
    }
}

double Variant::toFloat() const
{
    switch (type()) {
    case Type::Integer: return static_cast<double>(std::get<std::int64_t>(m_v));
    case Type::Float: return std::get<double>(m_v);
    case Type::Text: {
        const auto& s = std::get<std::string>(m_v);
        double v = 0;
        // Unlike toInteger(), blanks are not cut off first. std::from_chars expects a point in any
        // locale, so "1.5" parses, while "1,5" stops at the comma and throws.
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc() && p == s.data() + s.size() && !s.empty())
            return v;
        throw Error("variant", "'" + s + "' não é um número válido");
    }
    default: cannot(type(), "número");
    }
}

bool Variant::toBool() const
{
    switch (type()) {
    case Type::Boolean: return std::get<bool>(m_v);
    case Type::Integer: return std::get<std::int64_t>(m_v) != 0;
    case Type::Text: {
        const auto& s = std::get<std::string>(m_v);
        // The spelling is exact: "TRUE" or "s" throws.
        if (s == "True" || s == "true" || s == "1" || s == "S")
            return true;
        if (s == "False" || s == "false" || s == "0" || s == "N")
            return false;
        throw Error("variant", "'" + s + "' não é um valor lógico válido");
    }
    default: cannot(type(), "lógico");
    }
}

DateTime Variant::toDateTime() const
{
    switch (type()) {
    case Type::DateTime: return std::get<DateTime>(m_v);
    case Type::Text: {
        const auto& s = std::get<std::string>(m_v);
        if (auto dt = DateTime::parseIso(s))
            return *dt;
        throw Error("variant", "'" + s + "' não é uma data válida");
    }
    default: cannot(type(), "data");
    }
}

const std::vector<Variant>& Variant::items() const
{
    if (type() != Type::Array)
        cannot(type(), "lista");
    return std::get<std::vector<Variant>>(m_v);
}

// std::variant compares the alternative before the value, so Integer 1 and Float 1.0 differ.
bool Variant::operator==(const Variant& o) const { return m_v == o.m_v; }

int Variant::compare(const Variant& a, const Variant& b)
{
    const bool ea = a.isEmpty(), eb = b.isEmpty();
    // Null and Unassigned count as equal in this order, though operator== tells them apart.
    if (ea || eb)
        return ea == eb ? 0 : (ea ? -1 : 1);
    auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
    const Type ta = a.type(), tb = b.type();
    const bool na = ta == Type::Integer || ta == Type::Float || ta == Type::Boolean;
    const bool nb = tb == Type::Integer || tb == Type::Float || tb == Type::Boolean;
    if (ta == tb) {
        switch (ta) {
        case Type::Text: return cmp(std::get<std::string>(a.m_v), std::get<std::string>(b.m_v));
        case Type::Integer:
            return cmp(std::get<std::int64_t>(a.m_v), std::get<std::int64_t>(b.m_v));
        case Type::Float: return cmp(std::get<double>(a.m_v), std::get<double>(b.m_v));
        case Type::DateTime: return cmp(std::get<DateTime>(a.m_v), std::get<DateTime>(b.m_v));
        case Type::Boolean: return cmp(std::get<bool>(a.m_v), std::get<bool>(b.m_v));
        default: break;
        }
    }
    if (na && nb)
        return cmp(a.toFloat(), b.toFloat());
    // Text "10" against Integer 9 ends here as "10" and "9", so the text sorts first.
    return cmp(a.debugText(), b.debugText());
}

std::string Variant::debugText() const
{
    // Null and arrays are taken out before the default, since toText() throws for them.
    switch (type()) {
    case Type::Unassigned: return "<unassigned>";
    case Type::Null: return "<null>";
    case Type::Array: return "<array of " + std::to_string(items().size()) + ">";
    default: return toText();
    }
}

} // namespace hostfw
