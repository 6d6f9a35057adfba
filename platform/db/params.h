#pragma once

#include "platform/data/packet.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace hostfw::db {

// One named statement parameter with a type and a value (Null until set).
class Param {
public:
    Param(std::string name, FieldType type) : m_name(std::move(name)), m_type(type) {}
    const std::string& name() const { return m_name; }
    FieldType type() const { return m_type; }
    void setType(FieldType t) { m_type = t; }
    const Variant& value() const { return m_value; }
    // Converts to the parameter's type (texts stay as given, " " included; an empty text for a
    // date or number is Null); throws hostfw::Error naming the parameter when it cannot.
    void setValue(const Variant& value);
    void setAsString(const std::string& v);
    void setAsDate(const Date& v);
    void setAsDateTime(const DateTime& v);
    void setAsInteger(long long v);
    void clear() { m_value = Variant::null(); }

private:
    std::string m_name;
    FieldType m_type;
    Variant m_value = Variant::null();
};

// A statement's parameter collection: the names it declares, in order of first use.
// paramByName throws hostfw::Error (category "db") naming a parameter the statement does not
// declare.
class Params {
public:
    Params() = default;
    // Declares every :NAME of the statement text (outside quotes and comments), typed String.
    static Params fromSql(const std::string& sql);

    Param& add(const std::string& name, FieldType type = FieldType::String);
    Param& paramByName(const std::string& name);
    const Param& paramByName(const std::string& name) const;
    Param* findParam(const std::string& name);
    const Param* findParam(const std::string& name) const;
    const std::vector<Param>& items() const { return m_items; }
    std::vector<Param>& items() { return m_items; }
    bool empty() const { return m_items.empty(); }

    // Shorthand for building: Params().set("P_CDFILIAL", "0001").set("P_DATA", Date(...)).
    Params& set(const std::string& name, const Variant& value);

private:
    std::vector<Param> m_items;
    // Upper-cased name to position, of the first m_indexed items: a statement may bind
    // thousands of values, and a scan for each name would make that quadratic.
    mutable std::unordered_map<std::string, std::size_t> m_index;
    mutable std::size_t m_indexed = 0;
};

// The names of the :NAME parameters of a statement, in order of first use.
std::vector<std::string> parameterNames(const std::string& sql);

} // namespace hostfw::db
