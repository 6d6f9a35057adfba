/*
 * Turns report JSON into a checked ReportDefinition and writes it back. load reads the file and
 * hands the object to fromJson, which takes the query first, then the parameters, then the layout,
 * because later parts are checked against earlier ones. Field and parameter names are upper-cased
 * on the way in, so later comparisons can be exact. A failed check throws through fail, so no
 * half-read definition is returned.
 */
#include "platform/report/report_definition.h"

#include "platform/core/errors.h"
#include "platform/core/text.h"
#include "platform/db/params.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>
#include <set>

namespace hostfw::report {

namespace {

// Being noreturn lets functions such as displayOf and alignOf end in this call without returning a
// value.
[[noreturn]] void fail(const std::string& message) { throw Error("report", message); }

// A missing key and a value that is not a string both give empty text, so required refuses a
// numeric title just like an absent one.
std::string text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString().toStdString();
}

std::string required(const QJsonObject& o, const char* key, const std::string& where)
{
    const std::string value = text(o, key);
    if (EmptyString(value))
        fail(where + " has no \"" + key + "\"");
    return value;
}

// Query texts come as one string or as an array of lines, as a designer keeps them.
std::string sqlText(const QJsonValue& v)
{
    // Each line keeps its own line break, so an SQL comment begun with -- ends where its line does
    // and words of neighbouring lines do not run together.
    if (v.isArray()) {
        std::string out;
        for (const QJsonValue& line : v.toArray())
            out += line.toString().toStdString() + "\n";
        return out;
    }
    return v.toString().toStdString();
}

// Upper-casing and the set make :From and :FROM one name and drop repeats, so two queries compare
// equal whatever the order or number of uses.
std::set<std::string> nameSet(const std::string& sql)
{
    std::set<std::string> names;
    for (const std::string& n : db::parameterNames(sql))
        names.insert(toUpper(n));
    return names;
}

// An omitted display follows the type, which is why fromJson settles the type first.
ParamDisplay displayOf(const std::string& name, FieldType type)
{
    if (name.empty())
        return type == FieldType::Date || type == FieldType::DateTime ? ParamDisplay::Date
                                                                       : ParamDisplay::Plain;
    if (name == "plain")
        return ParamDisplay::Plain;
    if (name == "date")
        return ParamDisplay::Date;
    if (name == "codelist")
        return ParamDisplay::CodeList;
    fail("unknown parameter display \"" + name + "\"");
}

FieldType paramType(const std::string& name)
{
    // "text" is what a report designer calls a string parameter.
    if (name == "text" || name.empty())
        return FieldType::String;
    const auto type = fieldTypeFromName(name);
    if (!type)
        fail("unknown parameter type \"" + name + "\"");
    return *type;
}

ColumnFormat formatOf(const std::string& name)
{
    static const std::map<std::string, ColumnFormat> formats = {
        {"", ColumnFormat::Text},          {"text", ColumnFormat::Text},
        {"date", ColumnFormat::Date},      {"weekday", ColumnFormat::Weekday},
        {"integer", ColumnFormat::Integer}};
    const auto it = formats.find(name);
    if (it == formats.end())
        fail("unknown column format \"" + name + "\"");
    return it->second;
}

ColumnAlign alignOf(const std::string& name)
{
    if (name.empty() || name == "left")
        return ColumnAlign::Left;
    if (name == "center")
        return ColumnAlign::Center;
    if (name == "right")
        return ColumnAlign::Right;
    fail("unknown alignment \"" + name + "\"");
}

ReportColumn columnOf(const QJsonObject& o)
{
    ReportColumn c;
    c.field = toUpper(required(o, "field", "a column"));
    c.caption = text(o, "caption");
    c.widthChars = o.value(QLatin1String("width")).toDouble();
    c.widthMm = o.value(QLatin1String("widthMm")).toDouble();
    if (c.widthChars <= 0 && c.widthMm <= 0)
        fail("column " + c.field + " has no width");
    c.align = alignOf(text(o, "align"));
    c.format = formatOf(text(o, "format"));
    return c;
}

ReportLayout layoutOf(const QJsonObject& o)
{
    ReportLayout l;
    const std::string kind = text(o, "kind");
    if (kind.empty() || kind == "list")
        l.kind = LayoutKind::List;
    else if (kind == "calendar")
        l.kind = LayoutKind::Calendar;
    else
        fail("unknown layout kind \"" + kind + "\"");
    // An absent group object reads as an empty one, which leaves no group fields and an empty
    // heading.
    const QJsonObject group = o.value(QLatin1String("group")).toObject();
    for (const QJsonValue& f : group.value(QLatin1String("fields")).toArray())
        l.groupFields.push_back(toUpper(f.toString().toStdString()));
    l.groupHeading = text(group, "heading");
    for (const QJsonValue& c : o.value(QLatin1String("columns")).toArray())
        l.columns.push_back(columnOf(c.toObject()));
    // A definition with no layout at all also ends here, since the kind defaults to list.
    if (l.kind == LayoutKind::List && l.columns.empty())
        fail("a list layout needs columns");
    const QJsonObject captions = o.value(QLatin1String("captions")).toObject();
    for (auto it = captions.begin(); it != captions.end(); ++it)
        l.captions[toUpper(it.key().toStdString())] = it.value().toString().toStdString();
    if (l.kind == LayoutKind::Calendar) {
        l.dateField = toUpper(required(o, "dateField", "a calendar layout"));
        l.fromParam = toUpper(required(o, "fromParam", "a calendar layout"));
        l.toParam = toUpper(required(o, "toParam", "a calendar layout"));
    }
    return l;
}

} // namespace

ReportDefinition ReportDefinition::fromJson(const QJsonObject& json)
{
    ReportDefinition d;
    d.source = json;
    d.title = required(json, "title", "the report");
    d.code = required(json, "code", "the report");
    const QJsonObject query = json.value(QLatin1String("query")).toObject();
    d.sql = sqlText(query.value(QLatin1String("sql")));
    if (EmptyString(d.sql))
        fail("the report has no query text");
    const std::set<std::string> names = nameSet(d.sql);
    const std::pair<const char*, db::Engine> engines[] = {{"sqlite", db::Engine::SQLite},
                                                          {"postgresql", db::Engine::PostgreSQL}};
    for (const auto& [key, engine] : engines) {
        const std::string engineText = sqlText(query.value(QLatin1String(key)));
        // An engine without a text of its own gets no entry, and sqlFor then falls back to the
        // generic text.
        if (EmptyString(engineText))
            continue;
        // If the generic text uses :FROM and :TO, an engine text with only :FROM is refused: the
        // same parameters must fit whichever text sqlFor picks.
        if (nameSet(engineText) != names)
            fail(std::string("the ") + key + " query declares other parameters than the generic"
                 " query");
        d.engineSql[engine] = engineText;
    }
    for (const QJsonValue& v : query.value(QLatin1String("params")).toArray()) {
        const QJsonObject o = v.toObject();
        ReportParam p;
        p.name = toUpper(required(o, "name", "a parameter"));
        // The check runs one way: a declared parameter must occur in the query, while a query
        // parameter with no declaration is accepted.
        if (!names.count(p.name))
            fail("parameter " + p.name + " is not used by the query");
        p.type = paramType(text(o, "type"));
        p.caption = text(o, "caption");
        p.display = displayOf(text(o, "display"), p.type);
        p.suffix = text(o, "suffix");
        d.params.push_back(std::move(p));
    }
    d.layout = layoutOf(json.value(QLatin1String("layout")).toObject());
    // This has to wait until the parameters are read, because findParam searches d.params and
    // layoutOf sees only the layout object.
    if (d.layout.kind == LayoutKind::Calendar
        && (!d.findParam(d.layout.fromParam) || !d.findParam(d.layout.toParam)))
        fail("the calendar's month parameters must be declared parameters");
    return d;
}

ReportDefinition ReportDefinition::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        fail(path.toStdString() + " is not a JSON object: "
             + parseError.errorString().toStdString());
    // fromJson does not know which file it is reading, so the path is added to its errors here;
    // the failures above name it themselves.
    try {
        return fromJson(doc.object());
    } catch (const Error& e) {
        throw e.withContext(path.toStdString());
    }
}

// Starting from the JSON as read keeps keys that fromJson ignores. Only title and code come from
// the struct, so a change made in memory to sql, params or layout is not written.
QJsonObject ReportDefinition::toJson() const
{
    QJsonObject json = source;
    json.insert(QLatin1String("title"), QString::fromStdString(title));
    json.insert(QLatin1String("code"), QString::fromStdString(code));
    return json;
}

void ReportDefinition::save(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    // The result of write needs no test of its own: QSaveFile remembers a write error and commit
    // then fails, leaving an earlier file untouched.
    file.write(QJsonDocument(toJson()).toJson(QJsonDocument::Indented));
    if (!file.commit())
        fail("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

// The reference points into this definition, so it must not be used after the definition is gone.
const std::string& ReportDefinition::sqlFor(db::Engine engine) const
{
    const auto it = engineSql.find(engine);
    return it == engineSql.end() ? sql : it->second;
}

// The name may come in any case, since stored names are upper case. The pointer leads into params
// and can dangle once that vector changes; it is null for an undeclared name.
const ReportParam* ReportDefinition::findParam(const std::string& name) const
{
    const std::string key = toUpper(name);
    const auto it = std::find_if(params.begin(), params.end(),
                                 [&](const ReportParam& p) { return p.name == key; });
    return it == params.end() ? nullptr : &*it;
}

} // namespace hostfw::report
