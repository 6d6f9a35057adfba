#pragma once

#include "platform/core/date.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace hostfw {

// A dynamically typed value as the host passes it around: to and from packets, query
// parameters, server arguments and IniProc. Unassigned (the empty variant) and Null are
// different values. Conversions that make no sense throw hostfw::Error (category "variant").
class Variant {
public:
    enum class Type { Unassigned, Null, Text, Integer, Float, DateTime, Boolean, Array };

    Variant() = default; // Unassigned
    Variant(std::string text) : m_v(std::move(text)) {}    // NOLINT
    Variant(const char* text) : m_v(std::string(text)) {}  // NOLINT
    Variant(int value) : m_v(std::int64_t{value}) {}       // NOLINT
    Variant(long value) : m_v(std::int64_t{value}) {}      // NOLINT
    Variant(long long value) : m_v(std::int64_t{value}) {} // NOLINT
    Variant(double value) : m_v(value) {}                  // NOLINT
    Variant(bool value) : m_v(value) {}                    // NOLINT
    Variant(DateTime value) : m_v(value) {}                // NOLINT
    Variant(Date value) : m_v(DateTime(value)) {}          // NOLINT
    Variant(std::vector<Variant> items) : m_v(std::move(items)) {} // NOLINT

    static Variant null();

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isUnassigned() const { return type() == Type::Unassigned; }
    // Null or Unassigned.
    bool isEmpty() const { return isNull() || isUnassigned(); }

    // Unassigned gives ""; Null and arrays have no text form and throw.
    std::string toText() const;
    std::int64_t toInteger() const;
    double toFloat() const;
    bool toBool() const;
    DateTime toDateTime() const;
    Date toDate() const { return toDateTime().date; }
    const std::vector<Variant>& items() const;

    // Same type and value; Null equals Null.
    bool operator==(const Variant& other) const;
    // Order for sorting: empty first, then by value; mixed types compare by text.
    static int compare(const Variant& a, const Variant& b);

    // For messages and logs; never throws.
    std::string debugText() const;

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    using Storage = std::variant<std::monostate, NullTag, std::string, std::int64_t, double,
                                 DateTime, bool, std::vector<Variant>>;
    explicit Variant(NullTag t) : m_v(t) {}
    Storage m_v;
};

const char* typeName(Variant::Type type);

} // namespace hostfw
