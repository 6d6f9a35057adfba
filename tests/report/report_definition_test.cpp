/*
 * Checks how a report definition is read from JSON, refused when it cannot be used, and written
 * back to disk. The tests share one small valid definition, parsed through a helper, while the
 * refusals run from a table of broken variants, each paired with a piece of the message it must
 * cause. The save test goes full circle through a temporary file, so it covers the writer and the
 * loader together.
 */
#include "platform/report/report_definition.h"

#include "platform/core/errors.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using hostfw::report::ColumnFormat;
using hostfw::report::LayoutKind;
using hostfw::report::ReportDefinition;
using testing::HasSubstr;

namespace {

// Text that is not valid JSON gives an empty object here and no error of its own, so a typo in a
// test's JSON surfaces later, as a refusal by fromJson.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Leaves out the layout kind, so reading it also shows that a list is the default.
const char* const kMinimal = R"({"title": "T", "code": "C",
  "query": {"sql": "SELECT A FROM X WHERE B = :P_B", "params": [{"name": "P_B",
            "type": "integer"}]},
  "layout": {"columns": [{"field": "A", "width": 5, "format": "date"}]}})";

TEST(ReportDefinitionTest, ReadsQueryParametersAndLayout)
{
    const ReportDefinition d = ReportDefinition::fromJson(parse(kMinimal));
    EXPECT_EQ(d.title, "T");
    EXPECT_EQ(d.sqlFor(hostfw::db::Engine::PostgreSQL), "SELECT A FROM X WHERE B = :P_B");
    ASSERT_EQ(d.params.size(), 1u);
    EXPECT_EQ(d.params[0].type, hostfw::FieldType::Integer);
    EXPECT_EQ(d.layout.kind, LayoutKind::List);
    EXPECT_EQ(d.layout.columns[0].format, ColumnFormat::Date);
}

TEST(ReportDefinitionTest, RefusesWhatItCannotRun)
{
    // The error column holds a piece of the message that must point to the mistake. In the sqlite
    // row the general text uses :A and the engine's own text :B, so one set of parameters could
    // not serve both. In the calendar row P_A and P_B are named but the query declares neither.
    const struct {
        const char* name;
        const char* json;
        const char* error;
    } table[] = {
        {"no title", R"({"code": "C", "query": {"sql": "SELECT 1"},
           "layout": {"columns": [{"field": "A", "width": 5}]}})", "title"},
        {"no query", R"({"title": "T", "code": "C",
           "layout": {"columns": [{"field": "A", "width": 5}]}})", "query"},
        {"engine text with other parameters", R"({"title": "T", "code": "C",
           "query": {"sql": "SELECT :A", "sqlite": "SELECT :B"},
           "layout": {"columns": [{"field": "A", "width": 5}]}})", "sqlite"},
        {"parameter not in the query", R"({"title": "T", "code": "C",
           "query": {"sql": "SELECT 1", "params": [{"name": "P_X"}]},
           "layout": {"columns": [{"field": "A", "width": 5}]}})", "P_X"},
        {"unknown format", R"({"title": "T", "code": "C", "query": {"sql": "SELECT 1"},
           "layout": {"columns": [{"field": "A", "width": 5, "format": "money"}]}})", "money"},
        {"column without width", R"({"title": "T", "code": "C", "query": {"sql": "SELECT 1"},
           "layout": {"columns": [{"field": "A"}]}})", "width"},
        {"calendar without month parameters", R"({"title": "T", "code": "C",
           "query": {"sql": "SELECT 1"}, "layout": {"kind": "calendar",
           "dateField": "D", "fromParam": "P_A", "toParam": "P_B"}})", "month parameters"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        try {
            ReportDefinition::fromJson(parse(row.json));
            // Not fatal, so the remaining rows still run after one is wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const hostfw::Error& e) {
            EXPECT_THAT(e.what(), HasSubstr(row.error));
        }
    }
}

TEST(ReportDefinitionTest, ASavedCopyKeepsEverythingButTheNewTitle)
{
    QTemporaryDir dir;
    ReportDefinition d = ReportDefinition::fromJson(parse(kMinimal));
    // The extra key is put in the source object and must survive the save, whereas the new title
    // is set on the field alone and must still reach the file.
    d.source.insert("extra", "kept");
    d.title = "Novo título";
    d.save(dir.filePath("c.json"));
    const ReportDefinition back = ReportDefinition::load(dir.filePath("c.json"));
    EXPECT_EQ(back.title, "Novo título");
    EXPECT_EQ(back.sql, d.sql);
    EXPECT_EQ(back.source.value("extra").toString(), "kept");
}

TEST(ReportDefinitionTest, ALoadErrorNamesTheFile)
{
    try {
        ReportDefinition::load("/nonexistent/x.json");
        FAIL() << "no error";
    } catch (const hostfw::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("/nonexistent/x.json"));
    }
}

} // namespace
