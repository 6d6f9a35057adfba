/*
 * Gives one column of a data set as typed values and display text. Reads come from the edit buffer
 * while the owner is editing and from the current record otherwise; writes go to the buffer, after
 * conversion to the field's type, and then notify the data set. The typed getters and setters
 * build on these two paths.
 */
#include "platform/data/field.h"

#include "platform/core/errors.h"
#include "platform/data/client_data_set_impl.h"

namespace hostfw {

using namespace Internal;

Field::Field(ClientDataSet& owner, FieldDef def) : m_owner(owner), m_def(std::move(def)) {}

std::string Field::displayLabel() const
{
    return m_def.displayLabel.empty() ? m_def.name : m_def.displayLabel;
}

int Field::displayWidth() const
{
    // A positive width set on the definition wins; otherwise the type decides, so a String of size
    // 40 gets 40 and one without a size gets 20.
    if (m_def.displayWidth > 0)
        return m_def.displayWidth;
    switch (m_def.type) {
    case FieldType::String: return m_def.size > 0 ? m_def.size : 20;
    case FieldType::Date: return 10;
    case FieldType::DateTime: return 19;
    case FieldType::Integer: return 10;
    case FieldType::Float: return 15;
    case FieldType::Boolean: return 5;
    }
    return 10;
}

Variant Field::value() const
{
    const auto& d = *m_owner.d;
    if (m_column < 0)
        return Variant::null();
    const auto col = static_cast<size_t>(m_column);
    if (d.editingState())
        return col < d.buffer.size() ? plain(d.buffer[col]) : Variant::null();
    if (const Record* r = d.current())
        return plain(r->values[col]);
    return Variant::null();
}

void Field::setValue(const Variant& value)
{
    auto& d = *m_owner.d;
    if (m_column < 0 || !m_owner.active())
        d.fail("campo " + m_def.name + ": o conjunto de dados está fechado");
    if (!d.editingState())
        d.fail("campo " + m_def.name
               + ": o conjunto de dados não está em edição nem inclusão");
    if (m_def.readOnly)
        d.fail("o campo " + m_def.name + " não pode ser alterado");
    // coerceToField throws on an unsuitable value before the assignment, so the buffer keeps its
    // old value and nobody is notified.
    d.buffer[static_cast<size_t>(m_column)] = coerceToField(m_def, value);
    d.notifyData();
}

bool Field::isNull() const { return value().isEmpty(); }

std::string Field::asString() const
{
    const Variant v = value();
    return v.isEmpty() ? std::string() : v.toText();
}

void Field::setAsString(const std::string& text) { setValue(Variant(text)); }

DateTime Field::asDateTime() const
{
    const Variant v = value();
    if (v.isEmpty())
        throw Error("data", "Campo " + m_def.name + " sem valor");
    try {
        return v.toDateTime();
    } catch (const Error& e) {
        throw Error("data", "Campo " + m_def.name + ": " + e.message());
    }
}

std::int64_t Field::asInteger() const
{
    const Variant v = value();
    // Null reads as 0; isNull tells it from a stored zero.
    if (v.isEmpty())
        return 0;
    try {
        return v.toInteger();
    } catch (const Error& e) {
        throw Error("data", "Campo " + m_def.name + ": " + e.message());
    }
}

std::string Field::displayText() const
{
    if (onGetText)
        return onGetText(*this);
    const Variant v = value();
    if (v.isEmpty())
        return {};
    if (v.type() == Variant::Type::DateTime) {
        const DateTime dt = v.toDateTime();
        std::string text = dt.date.format("dd/mm/yyyy");
        // A midnight time is left out. Otherwise the 8 characters after the 11 of date and
        // separator are added, so 2024-03-05T14:30:00 shows as 05/03/2024 14:30:00.
        if (m_def.type == FieldType::DateTime && dt.msecs != 0)
            text += " " + dt.iso().substr(11, 8);
        return text;
    }
    return v.toText();
}

} // namespace hostfw
