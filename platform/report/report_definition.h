#pragma once

#include "platform/data/packet.h"
#include "platform/db/connection.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace hostfw::report {

// How a parameter reads in the page header.
enum class ParamDisplay { Plain, Date, CodeList };

struct ReportParam {
    std::string name;
    FieldType type = FieldType::String;
    std::string caption; // empty: not shown in the page header
    ParamDisplay display = ParamDisplay::Plain;
    std::string suffix; // after the value, e.g. " dia(s)"
};

enum class ColumnFormat { Text, Date, Weekday, Integer };
enum class ColumnAlign { Left, Center, Right };

struct ReportColumn {
    std::string field;
    std::string caption;
    double widthChars = 0; // one of the two widths is given
    double widthMm = 0;
    ColumnAlign align = ColumnAlign::Left;
    ColumnFormat format = ColumnFormat::Text;
};

enum class LayoutKind { List, Calendar };

struct ReportLayout {
    LayoutKind kind = LayoutKind::List;
    // A change of any of these fields starts a new group with the heading below, in which
    // {FIELD} stands for the field's value.
    std::vector<std::string> groupFields;
    std::string groupHeading;
    std::vector<ReportColumn> columns; // list kind
    // Calendar kind: the date field marked in the month grids, and the two parameters that
    // give the months shown.
    std::string dateField;
    std::string fromParam;
    std::string toParam;
    // Headers of the fields that a spreadsheet of the rows shows besides the columns (the
    // group's fields, a calendar's date); a field without one is headed by its name.
    std::map<std::string, std::string> captions;
};

// One report: what it is called, the query it runs and how it is laid out. Loaded from and
// saved to a JSON file; the JSON read is kept so that a saved copy keeps what this version
// does not know.
struct ReportDefinition {
    std::string title;
    std::string code;
    std::string sql; // the generic text; its :NAME parameters make the parameter collection
    std::map<db::Engine, std::string> engineSql;
    std::vector<ReportParam> params;
    ReportLayout layout;
    QJsonObject source;

    // Throws hostfw::Error (category "report") naming what is wrong: missing title, code or
    // query, an unknown type, format or kind, an engine text whose parameters differ from the
    // generic text's.
    static ReportDefinition fromJson(const QJsonObject& json);
    // Reads a definition file; errors name the file.
    static ReportDefinition load(const QString& path);

    // The JSON of the definition with its current title.
    QJsonObject toJson() const;
    void save(const QString& path) const;

    const std::string& sqlFor(db::Engine engine) const;
    const ReportParam* findParam(const std::string& name) const;
};

} // namespace hostfw::report
