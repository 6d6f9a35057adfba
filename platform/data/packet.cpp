/*
 * Converts data packets and lists of changes between JSON and typed rows, and fits single values
 * to a field's type. Reading goes from the field list to the rows, since each value is checked
 * against the definition in the same column, and the first error throws, so a caller gets a
 * complete result or none. Writing walks the same structure back. Two rule sets live side by side:
 * values from JSON must already have the right kind, while coerceToField, used when a field is
 * set, converts where it can.
 */
#include "platform/data/packet.h"

#include "platform/core/errors.h"
#include "platform/core/text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <set>

namespace hostfw {

namespace {

using nlohmann::json;

// Messages quote what a peer sent (names, texts, values): keep them short whatever it was.
[[noreturn]] void packetError(const std::string& message)
{
    constexpr std::size_t longest = 200;
    if (message.size() <= longest)
        throw Error("packet", "Pacote de dados: " + message);
    std::size_t cut = longest;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte letter covers bytes 199
    // and 200, the cut moves from 200 to 199 and the whole letter is dropped.
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80)
        --cut; // not inside a character
    throw Error("packet", "Pacote de dados: " + message.substr(0, cut) + "...");
}

std::string where(size_t row, const FieldDef& def)
{
    return "linha " + std::to_string(row + 1) + ", campo " + def.name + ": ";
}

// Strings are measured in characters, not bytes: names carry accents.
size_t utf8Length(std::string_view text)
{
    // Counts each byte that does not continue a character, so São has 4 bytes but length 3.
    size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// Name, type and a size that is present must be right, or the packet is refused. The display
// settings and flags are optional, and one of the wrong JSON type is passed over, leaving the
// default.
FieldDef fieldFromJson(const json& j, size_t index)
{
    const std::string at = "campo " + std::to_string(index + 1) + ": ";
    if (!j.is_object())
        packetError(at + "a definição não é um objeto");
    FieldDef def;
    const auto name = j.find("name");
    if (name == j.end() || !name->is_string() || name->get<std::string>().empty())
        packetError(at + "sem nome");
    def.name = name->get<std::string>();
    const auto type = j.find("type");
    if (type == j.end() || !type->is_string())
        packetError("campo " + def.name + ": sem tipo");
    const auto ft = fieldTypeFromName(type->get<std::string>());
    if (!ft)
        packetError("campo " + def.name + ": tipo desconhecido '" + type->get<std::string>()
                    + "'");
    def.type = *ft;
    if (const auto size = j.find("size"); size != j.end()) {
        if (!size->is_number_integer() || size->get<long long>() < 0
            || size->get<long long>() > 1'000'000'000)
            packetError("campo " + def.name + ": tamanho inválido");
        def.size = size->get<int>();
    }
    auto text = [&](const char* key, std::string& out) {
        if (const auto it = j.find(key); it != j.end() && it->is_string())
            out = it->get<std::string>();
    };
    auto flag = [&](const char* key, bool& out) {
        if (const auto it = j.find(key); it != j.end() && it->is_boolean())
            out = it->get<bool>();
    };
    text("displayLabel", def.displayLabel);
    if (const auto it = j.find("displayWidth"); it != j.end() && it->is_number_integer())
        def.displayWidth = it->get<int>();
    flag("visible", def.visible);
    flag("readOnly", def.readOnly);
    flag("fixedChar", def.fixedChar);
    return def;
}

std::vector<FieldDef> fieldsFromJson(const json& j)
{
    if (!j.is_object())
        packetError("o pacote não é um objeto JSON");
    const auto fields = j.find("fields");
    if (fields == j.end() || !fields->is_array())
        packetError("falta a lista de campos");
    std::vector<FieldDef> out;
    out.reserve(fields->size());
    // Upper-cased names are collected because indexOf ignores case: with both Id and ID present,
    // the second could never be found by name.
    std::set<std::string> names;
    for (size_t i = 0; i < fields->size(); ++i) {
        out.push_back(fieldFromJson((*fields)[i], i));
        if (!names.insert(toUpper(out.back().name)).second)
            packetError("campo " + out.back().name + " repetido");
    }
    return out;
}

// Null is valid for each type. Otherwise the JSON kind has to fit the field without conversion:
// the text "12" is refused for an Integer field, although coerceToField would try to convert it.
Variant valueFromJson(const FieldDef& def, const json& v, size_t row)
{
    if (v.is_null())
        return Variant::null();
    // Declared to return a Variant so that the cases can write return wrongKind(...), but
    // packetError throws and nothing comes back.
    auto wrongKind = [&](const char* expected) -> Variant {
        packetError(where(row, def) + "esperado " + expected + ", recebido " + v.dump());
    };
    switch (def.type) {
    case FieldType::String: {
        if (!v.is_string())
            return wrongKind("texto");
        auto s = v.get<std::string>();
        // A size of 0 sets no limit. The count is in characters, so São fits a field of size 3.
        if (def.size > 0 && utf8Length(s) > static_cast<size_t>(def.size))
            packetError(where(row, def) + "texto maior que " + std::to_string(def.size)
                        + " caracteres: '" + s + "'");
        return Variant(std::move(s));
    }
    case FieldType::Date: {
        if (!v.is_string())
            return wrongKind("data \"AAAA-MM-DD\"");
        const auto s = v.get<std::string>();
        const auto d = Date::parseIso(s);
        if (!d)
            packetError(where(row, def) + "data impossível '" + s + "'");
        return Variant(*d);
    }
    case FieldType::DateTime: {
        if (!v.is_string())
            return wrongKind("data e hora \"AAAA-MM-DDTHH:MM:SS\"");
        const auto s = v.get<std::string>();
        const auto dt = DateTime::parseIso(s);
        if (!dt)
            packetError(where(row, def) + "data e hora impossível '" + s + "'");
        return Variant(*dt);
    }
    // The JSON library counts unsigned numbers as integers too, so the range test must come before
    // the general one. A number written with a fraction part, even 5.0, is held as floating point
    // and refused.
    case FieldType::Integer:
        // Beyond the long long range an unsigned number would wrap to a negative one.
        if (v.is_number_unsigned()
            && v.get<unsigned long long>() > std::numeric_limits<long long>::max())
            return wrongKind("número inteiro de 64 bits");
        if (v.is_number_integer())
            return Variant(v.get<long long>());
        return wrongKind("número inteiro");
    case FieldType::Float:
        if (v.is_number())
            return Variant(v.get<double>());
        return wrongKind("número");
    case FieldType::Boolean:
        if (v.is_boolean())
            return Variant(v.get<bool>());
        return wrongKind("valor lógico");
    }
    return wrongKind("valor");
}

// The field's type, not the value's, picks the JSON form, so that valueFromJson can read it back;
// an empty value becomes null.
json valueToJson(const FieldDef& def, const Variant& v)
{
    if (v.isEmpty())
        return nullptr;
    switch (def.type) {
    case FieldType::String: return v.toText();
    case FieldType::Date: return v.toDateTime().date.iso();
    case FieldType::DateTime: return v.toDateTime().iso();
    case FieldType::Integer: return v.toInteger();
    case FieldType::Float: return v.toFloat();
    case FieldType::Boolean: return v.toBool();
    }
    return nullptr;
}

Row rowFromJson(const std::vector<FieldDef>& fields, const json& j, size_t row)
{
    if (!j.is_array())
        packetError("linha " + std::to_string(row + 1) + ": não é uma lista de valores");
    // Values carry no names and are matched by position, so a missing or extra one would shift or
    // lose data.
    if (j.size() != fields.size())
        packetError("linha " + std::to_string(row + 1) + ": tem " + std::to_string(j.size())
                    + " valores para " + std::to_string(fields.size()) + " campos");
    Row out;
    out.reserve(fields.size());
    for (size_t c = 0; c < fields.size(); ++c)
        out.push_back(valueFromJson(fields[c], j[c], row));
    return out;
}

json rowToJson(const std::vector<FieldDef>& fields, const Row& row)
{
    json out = json::array();
    // A row shorter than the field list is filled up with nulls, as rowFromJson demands one value
    // per field.
    for (size_t c = 0; c < fields.size(); ++c)
        out.push_back(c < row.size() ? valueToJson(fields[c], row[c]) : json(nullptr));
    return out;
}

json fieldsToJson(const std::vector<FieldDef>& fields)
{
    json out = json::array();
    for (const auto& f : fields)
        out.push_back(f.toJson());
    return out;
}

int indexOf(const std::vector<FieldDef>& fields, std::string_view name)
{
    // Gives the first match ignoring case, or -1, by scanning the list on each call.
    for (size_t i = 0; i < fields.size(); ++i)
        if (equalsIgnoreCase(fields[i].name, name))
            return static_cast<int>(i);
    return -1;
}

// Delta::toJson uses the numeric value of the operation as index, so the order here must be that
// of the enum, and the words must match those that Delta::fromJson compares with.
const char* const kOpNames[] = {"insert", "delete", "update"};

[[noreturn]] void cannotCoerce(const FieldDef& def, const Variant& value, const char* what)
{
    throw Error("data", "Campo " + def.name + ": o valor '" + value.debugText()
                            + "' não é " + what);
}

// Texts the user types into a date field: ISO, or the display form dd/mm/yyyy.
std::optional<DateTime> parseDateText(const std::string& text)
{
    if (auto dt = DateTime::parseIso(text))
        return dt;
    const auto parts = split(text, '/');
    if (parts.size() != 3)
        return std::nullopt;
    int v[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // The length limit and the digit test below mean that stoi gets 1 to 4 digits and cannot
        // throw.
        if (parts[i].empty() || parts[i].size() > 4)
            return std::nullopt;
        for (const char c : parts[i])
            if (c < '0' || c > '9')
                return std::nullopt;
        v[i] = std::stoi(parts[i]);
    }
    // Parts stand as day, month, year: 05/03/2024 gives v = {5, 3, 2024} and the date 2024-03-05.
    // One-digit days and months pass, a two-digit year does not, and 31/02/2024 fails the calendar
    // check.
    if (parts[2].size() != 4 || !Date::isValid(v[2], v[1], v[0]))
        return std::nullopt;
    return DateTime(Date(v[2], v[1], v[0]));
}

} // namespace

json FieldDef::toJson() const
{
    json j = {{"name", name}, {"type", fieldTypeName(type)}, {"size", size}};
    // From here on a setting is written only when it passes its test, so a reader relies on the
    // FieldDef defaults for those left out.
    if (!displayLabel.empty())
        j["displayLabel"] = displayLabel;
    if (displayWidth != 0)
        j["displayWidth"] = displayWidth;
    if (!visible)
        j["visible"] = false;
    if (readOnly)
        j["readOnly"] = true;
    if (fixedChar)
        j["fixedChar"] = true;
    return j;
}

const char* fieldTypeName(FieldType type)
{
    // These words are the type names in packets, and fieldTypeFromName compares against this
    // function, so reading and writing cannot drift apart. Changing one breaks packets already
    // written.
    switch (type) {
    case FieldType::String: return "string";
    case FieldType::Date: return "date";
    case FieldType::DateTime: return "datetime";
    case FieldType::Integer: return "integer";
    case FieldType::Float: return "float";
    case FieldType::Boolean: return "boolean";
    }
    return "?";
}

std::optional<FieldType> fieldTypeFromName(std::string_view name)
{
    // A new type must be added to this list as well, or packets that name it are refused as
    // unknown. Case counts.
    for (auto t : {FieldType::String, FieldType::Date, FieldType::DateTime, FieldType::Integer,
                   FieldType::Float, FieldType::Boolean})
        if (name == fieldTypeName(t))
            return t;
    return std::nullopt;
}

FieldDef makeField(std::string name, FieldType type, int size, std::string displayLabel,
                   int displayWidth, bool visible)
{
    FieldDef def;
    def.name = std::move(name);
    def.type = type;
    def.size = size;
    def.displayLabel = std::move(displayLabel);
    def.displayWidth = displayWidth;
    def.visible = visible;
    return def;
}

DataPacket DataPacket::fromJson(const nlohmann::json& j)
{
    DataPacket p;
    // Fields must be read first, as each row is checked against them. The row list may be absent,
    // which gives a packet with no rows.
    p.fields = fieldsFromJson(j);
    if (const auto rows = j.find("rows"); rows != j.end()) {
        if (!rows->is_array())
            packetError("'rows' não é uma lista");
        p.rows.reserve(rows->size());
        for (size_t r = 0; r < rows->size(); ++r)
            p.rows.push_back(rowFromJson(p.fields, (*rows)[r], r));
    }
    return p;
}

nlohmann::json DataPacket::toJson() const
{
    json rowsJson = json::array();
    for (const auto& r : rows)
        rowsJson.push_back(rowToJson(fields, r));
    return json{{"fields", fieldsToJson(fields)}, {"rows", std::move(rowsJson)}};
}

int DataPacket::fieldIndex(std::string_view name) const { return indexOf(fields, name); }

Delta Delta::fromJson(const nlohmann::json& j)
{
    Delta d;
    d.fields = fieldsFromJson(j);
    const auto changes = j.find("changes");
    if (changes == j.end() || !changes->is_array())
        packetError("falta a lista de alterações");
    d.changes.reserve(changes->size());
    for (size_t i = 0; i < changes->size(); ++i) {
        const json& c = (*changes)[i];
        const std::string at = "alteração " + std::to_string(i + 1) + ": ";
        if (!c.is_object())
            packetError(at + "não é um objeto");
        const auto op = c.find("op");
        if (op == c.end() || !op->is_string())
            packetError(at + "sem operação");
        Change change;
        const auto opName = op->get<std::string>();
        if (opName == "insert")
            change.op = Op::Insert;
        else if (opName == "delete")
            change.op = Op::Delete;
        else if (opName == "update")
            change.op = Op::Update;
        else
            packetError(at + "operação desconhecida '" + opName + "'");
        const auto row = c.find("row");
        if (row == c.end())
            packetError(at + "sem 'row'");
        try {
            change.row = rowFromJson(d.fields, *row, i);
            if (change.op == Op::Update) {
                const auto old = c.find("old");
                // An update needs both rows; an 'old' sent with an insert or delete is not read.
                if (old == c.end())
                    packetError("linha " + std::to_string(i + 1) + ": atualização sem 'old'");
                change.old = rowFromJson(d.fields, *old, i);
            }
        } catch (const Error& e) {
            // The row readers speak just of lines and fields, so the prefix tells that the error
            // lies in a change.
            throw Error("packet", "Alteração: " + e.message());
        }
        d.changes.push_back(std::move(change));
    }
    return d;
}

nlohmann::json Delta::toJson() const
{
    json list = json::array();
    for (const auto& c : changes) {
        json item = {{"op", kOpNames[static_cast<int>(c.op)]}};
        if (c.op == Op::Update)
            item["old"] = rowToJson(fields, c.old);
        item["row"] = rowToJson(fields, c.row);
        list.push_back(std::move(item));
    }
    return json{{"fields", fieldsToJson(fields)}, {"changes", std::move(list)}};
}

int Delta::fieldIndex(std::string_view name) const { return indexOf(fields, name); }

// Rules run from general to specific: empty values and empty text become null for each type,
// arrays are refused, and then the field's type decides. Errors have category data, unlike the
// packet category of the JSON readers.
Variant coerceToField(const FieldDef& def, const Variant& value)
{
    using T = Variant::Type;
    if (value.isEmpty())
        return Variant::null();
    const T t = value.type();
    if (t == T::Text && value.toText().empty())
        return Variant::null();
    if (t == T::Array)
        cannotCoerce(def, value, "um valor simples");
    switch (def.type) {
    case FieldType::String: {
        std::string s = value.toText();
        if (def.size > 0 && utf8Length(s) > static_cast<size_t>(def.size))
            throw Error("data", "Campo " + def.name + ": texto maior que "
                                    + std::to_string(def.size) + " caracteres: '" + s + "'");
        return Variant(std::move(s));
    }
    case FieldType::Date:
    case FieldType::DateTime: {
        DateTime dt;
        if (t == T::DateTime) {
            dt = value.toDateTime();
        } else if (t == T::Text) {
            auto parsed = parseDateText(value.toText());
            if (!parsed)
                cannotCoerce(def, value, "uma data válida");
            dt = *parsed;
        } else {
            cannotCoerce(def, value, "uma data");
        }
        // A DateTime value can hold no valid date; it is stored as null instead of being refused.
        if (!dt.date.valid())
            return Variant::null();
        // A Date field drops the time, so 2024-03-05T14:30:00 is stored as that day with msecs 0.
        if (def.type == FieldType::Date)
            dt.msecs = 0;
        return Variant(dt);
    }
    case FieldType::Integer:
        if (t == T::Integer)
            return value;
        if (t == T::Float) {
            const double d = value.toFloat();
            if (!std::isfinite(d) || d != std::floor(d))
                cannotCoerce(def, value, "um número inteiro");
            return Variant(static_cast<long long>(d));
        }
        if (t == T::Text) {
            // The conversion's own error is replaced by one that names the field and shows the
            // value.
            try {
                return Variant(static_cast<long long>(value.toInteger()));
            } catch (const Error&) {
                cannotCoerce(def, value, "um número inteiro");
            }
        }
        if (t == T::Boolean)
            return Variant(static_cast<long long>(value.toBool() ? 1 : 0));
        cannotCoerce(def, value, "um número inteiro");
    // Numbers and text are converted; a Boolean or a date is refused, though an Integer field
    // takes a Boolean as 1 or 0.
    case FieldType::Float:
        if (t == T::Integer || t == T::Float || t == T::Text) {
            try {
                return Variant(value.toFloat());
            } catch (const Error&) {
                cannotCoerce(def, value, "um número");
            }
        }
        cannotCoerce(def, value, "um número");
    // Floating-point values are refused here, while integers and text go through toBool.
    case FieldType::Boolean:
        if (t == T::Boolean || t == T::Integer || t == T::Text) {
            try {
                return Variant(value.toBool());
            } catch (const Error&) {
                cannotCoerce(def, value, "um valor lógico");
            }
        }
        cannotCoerce(def, value, "um valor lógico");
    }
    // Reached only for a type value outside the enum, since each case above returns or throws.
    cannotCoerce(def, value, "válido");
}

} // namespace hostfw
