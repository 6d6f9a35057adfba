#pragma once

#include "platform/data/packet.h"

#include <cstdint>
#include <functional>
#include <string>

namespace hostfw {

class ClientDataSet;

// One column of a ClientDataSet, bound to the data set's current row. Persistent fields are
// added before opening and survive close and reopen (their display settings and handlers with
// them); fields made from a loaded packet live until the data set closes.
class Field {
public:
    Field(ClientDataSet& owner, FieldDef def);

    const FieldDef& def() const { return m_def; }
    const std::string& fieldName() const { return m_def.name; }
    FieldType dataType() const { return m_def.type; }
    int size() const { return m_def.size; }
    std::string displayLabel() const;
    void setDisplayLabel(std::string label) { m_def.displayLabel = std::move(label); }
    int displayWidth() const;
    void setDisplayWidth(int width) { m_def.displayWidth = width; }
    bool visible() const { return m_def.visible; }
    void setVisible(bool v) { m_def.visible = v; }
    bool readOnly() const { return m_def.readOnly; }

    // The value in the current row (Null when there is no current row).
    Variant value() const;
    // Needs the Edit or Insert state; converts to the field's type (coerceToField).
    void setValue(const Variant& value);
    bool isNull() const;
    void clear() { setValue(Variant::null()); }

    std::string asString() const; // "" for null; dates as "YYYY-MM-DD"
    void setAsString(const std::string& text);
    DateTime asDateTime() const;  // throws for null
    void setAsDateTime(const DateTime& value) { setValue(Variant(value)); }
    std::int64_t asInteger() const;
    void setAsInteger(std::int64_t value) { setValue(Variant(static_cast<long long>(value))); }

    // The text shown for the value: onGetText when set, else dates as dd/mm/yyyy and the
    // value's text otherwise.
    std::string displayText() const;
    std::function<std::string(const Field&)> onGetText;

    ClientDataSet& dataSet() const { return m_owner; }

private:
    friend class ClientDataSet;
    ClientDataSet& m_owner;
    FieldDef m_def;
    int m_column = -1; // column in the data set's rows while open
};

} // namespace hostfw
