/*
 * Fills a report packet by hand, writes it as CSV or XLSX into a temporary folder and reads the
 * file back to compare cells. The definition comes from one of two JSON layouts, a list or a
 * calendar, and each test pushes its own rows, so no query runs. One table of awkward texts serves
 * both formats, since CSV has to alter some of them while XLSX keeps them as stored. The last test
 * covers a path that cannot be written.
 */
#include "platform/report/spreadsheet_writers.h"

#include "platform/core/errors.h"
#include "tests/report/spreadsheet_files.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using hostfw::Date;
using hostfw::Variant;
using hostfw::report::ReportData;
using hostfw::report::ReportDefinition;

namespace {

// Grouped by branch, a heading naming a field that is not a group field, a date, a count and
// a free text.
const char* const kListJson = R"({"title": "Lista", "code": "TST001",
  "query": {"sql": "SELECT 1"},
  "layout": {"captions": {"G": "Grupo", "N": "Nome"},
             "group": {"fields": ["G"], "heading": "Grupo {G} - {N} {NOPE}"},
             "columns": [{"field": "D", "caption": "Data", "width": 11, "format": "date"},
                         {"field": "Q", "caption": "Qtd.", "width": 5, "format": "integer"},
                         {"field": "T", "caption": "Texto; livre", "width": 20}]}})";

// G has no caption here while D has one, so the header shows both the fallback to the field name
// and the caption.
const char* const kCalendarJson = R"({"title": "Anual", "code": "TST001",
  "query": {"sql": "SELECT 1 WHERE :P_DTINI <= :P_DTFIM",
            "params": [{"name": "P_DTINI", "type": "datetime"},
                       {"name": "P_DTFIM", "type": "datetime"}]},
  "layout": {"kind": "calendar", "captions": {"D": "Dia"},
             "group": {"fields": ["G"], "heading": "Grupo {G}"},
             "dateField": "D", "fromParam": "P_DTINI", "toParam": "P_DTFIM"}})";

// Returns a packet with fields but no rows. Rows are matched to fields by position, so each pushed
// row needs five values in the order G, N, D, Q, T.
ReportData data(const char* json)
{
    ReportData d;
    d.definition = ReportDefinition::fromJson(QJsonDocument::fromJson(json).object());
    const std::pair<const char*, hostfw::FieldType> fields[] = {
        {"G", hostfw::FieldType::String}, {"N", hostfw::FieldType::String},
        {"D", hostfw::FieldType::Date},   {"Q", hostfw::FieldType::Integer},
        {"T", hostfw::FieldType::String}};
    for (const auto& [name, type] : fields) {
        hostfw::FieldDef f;
        f.name = name;
        f.type = type;
        d.packet.fields.push_back(f);
    }
    return d;
}

// The XLSX test compares with stored and the CSV test with readBack; they differ where CSV needs a
// guard character.
struct TextCase {
    const char* name;
    std::string stored;
    QString readBack; // from the CSV
};

// A text starting with =, +, - or @ gets a leading apostrophe in the CSV, so "-1" reads back as
// "'-1". Separators, quotes and line breaks come back unchanged because readCsv undoes the
// quoting.
const std::vector<TextCase> kTexts = {
    {"plain", "Manual", "Manual"},
    {"separator inside", "a;b", "a;b"},
    {"quotes inside", "diz \"sim\"", "diz \"sim\""},
    {"line break inside", "linha 1\nlinha 2", "linha 1\nlinha 2"},
    {"accents", "São João", "São João"},
    {"formula", "=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
    {"plus", "+55 11", "'+55 11"},
    {"minus", "-1", "'-1"},
    {"at", "@SUM(A1)", "'@SUM(A1)"},
};

} // namespace

TEST(SpreadsheetWriters, CsvKeepsEveryTextAsTextInPortugueseSpreadsheets)
{
    QTemporaryDir dir;
    ReportData d = data(kListJson);
    // Row i gets its own date and count, so a row out of place shows: i = 2 gives 03/03/2024 and
    // 2.
    for (std::size_t i = 0; i < kTexts.size(); ++i)
        d.packet.rows.push_back({Variant("0001"), Variant("Matriz"),
                                 Variant(Date(2024, 3, 1).addDays(int(i))),
                                 Variant(static_cast<long long>(i)), Variant(kTexts[i].stored)});
    // Null values of each type must become empty fields, not a zero or a default date.
    d.packet.rows.push_back({Variant("0002"), Variant(), Variant(), Variant(), Variant()});
    const QString path = dir.filePath("l.csv");
    // The returned count leaves out the header: nine texts and the null row give 10, while the
    // file holds 11 records.
    EXPECT_EQ(hostfw::report::writeCsv(d, path), int(kTexts.size()) + 1);
    const auto csv = hostfw::test::readCsv(path);
    EXPECT_TRUE(csv.bom);
    EXPECT_TRUE(csv.crlf);
    ASSERT_EQ(csv.records.size(), kTexts.size() + 2);
    // Group columns come before the layout's own. The heading adds N although only G is a group
    // field, and NOPE, which the packet lacks, adds nothing. The last caption contains the
    // separator, so headers need quoting too.
    EXPECT_EQ(csv.records[0], (QStringList{"Grupo", "Nome", "Data", "Qtd.", "Texto; livre"}));
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        SCOPED_TRACE(kTexts[i].name);
        const QStringList& r = csv.records[i + 1];
        ASSERT_EQ(r.size(), 5);
        EXPECT_EQ(r[0], "0001");
        EXPECT_EQ(r[2], QDate(2024, 3, 1).addDays(qint64(i)).toString("dd/MM/yyyy"));
        EXPECT_EQ(r[3], QString::number(i));
        EXPECT_EQ(r[4], kTexts[i].readBack);
    }
    EXPECT_EQ(csv.records.back(), (QStringList{"0002", "", "", "", ""}));
}

TEST(SpreadsheetWriters, XlsxWritesTextsAsTextsNeverFormulas)
{
    QTemporaryDir dir;
    ReportData d = data(kListJson);
    for (std::size_t i = 0; i < kTexts.size(); ++i)
        d.packet.rows.push_back({Variant("0001"), Variant("Matriz"), Variant(Date(2024, 2, 29)),
                                 Variant(7LL), Variant(kTexts[i].stored)});
    const QString path = dir.filePath("l.xlsx");
    EXPECT_EQ(hostfw::report::writeXlsx(d, path), int(kTexts.size()));
    const auto sheet = hostfw::test::readXlsx(path);
    EXPECT_TRUE(sheet.headerFrozen);
    ASSERT_EQ(sheet.rows.size(), kTexts.size() + 1);
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        SCOPED_TRACE(kTexts[i].name);
        const auto& r = sheet.rows[i + 1];
        // Columns count from 0, so 4 is T, 2 is D and 3 is Q. The cell is typed as text, which is
        // why the stored value needs no apostrophe.
        EXPECT_TRUE(r.at(4).isText);
        EXPECT_EQ(r.at(4).value.toStdString(), kTexts[i].stored);
        // A date is a number of days since 30 December 1899, so 29 February 2024 is 45351; only
        // the number format makes it show as a date.
        EXPECT_EQ(r.at(2).value, QString::number(QDate(1899, 12, 30).daysTo(QDate(2024, 2, 29))));
        EXPECT_EQ(r.at(2).numberFormat, "dd/mm/yyyy");
        EXPECT_EQ(r.at(3).value, "7");
    }
    // Nothing was left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"l.xlsx"});
}

TEST(SpreadsheetWriters, ACalendarsRowsAreItsGroupsAndDays)
{
    QTemporaryDir dir;
    ReportData d = data(kCalendarJson);
    d.packet.rows.push_back({Variant("0001"), Variant(), Variant(Date(2024, 1, 5)), Variant(),
                             Variant()});
    const QString path = dir.filePath("c.csv");
    hostfw::report::writeCsv(d, path);
    const auto csv = hostfw::test::readCsv(path);
    ASSERT_EQ(csv.records.size(), 2u);
    // Only the group field and the date field become columns; N, Q and T are in the packet but not
    // in the calendar layout.
    EXPECT_EQ(csv.records[0], (QStringList{"G", "Dia"}));
    EXPECT_EQ(csv.records[1], (QStringList{"0001", "05/01/2024"}));
}

TEST(SpreadsheetWriters, AFileThatCannotBeWrittenSaysSoAndLeavesNothing)
{
    QTemporaryDir dir;
    ReportData d = data(kListJson);
    d.packet.rows.push_back({Variant("0001"), Variant(), Variant(), Variant(), Variant("x")});
    // The folder "nada" is never created, so opening the file for writing fails in both formats.
    for (const char* name : {"nada/l.csv", "nada/l.xlsx"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        try {
            if (QString(name).endsWith("csv"))
                hostfw::report::writeCsv(d, path);
            else
                hostfw::report::writeXlsx(d, path);
            // Reached only when the writer returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const hostfw::Error& e) {
            EXPECT_NE(std::string(e.what()).find("Não foi possível gravar o arquivo"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(QFile::exists(path));
    }
}
