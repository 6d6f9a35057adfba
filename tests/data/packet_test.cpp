/*
 * Checks how packets and deltas are read from JSON into typed values and written back, and how
 * single values are coerced to a field. Valid input goes through fromJson, has its values compared
 * and then returns through toJson. Bad input must raise a hostfw::Error, and most of the messages
 * checked have to name the row, the field or the offending value. fromJson is strict about JSON
 * types, whereas coerceToField converts text and numbers where the value fits the field.
 */
#include "platform/data/packet.h"

#include "platform/core/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using hostfw::DataPacket;
using hostfw::Delta;
using hostfw::FieldDef;
using hostfw::FieldType;
using hostfw::Variant;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

// Covers six field types with a leap day, a negative integer, non-ASCII text and a row of nulls.
// The text is parsed anew on each call, so a test can compare its output with a copy that nothing
// has changed.
json everyTypeJson()
{
    return json::parse(R"({
      "fields": [
        {"name": "CDFILIAL", "type": "string", "size": 4, "displayLabel": "Código",
         "displayWidth": 8},
        {"name": "DTENTREGA", "type": "date", "size": 0},
        {"name": "DTHORA", "type": "datetime", "size": 0},
        {"name": "NRDIAS", "type": "integer", "size": 0},
        {"name": "VRLIMITE", "type": "float", "size": 0},
        {"name": "IDATIVO", "type": "boolean", "size": 0, "visible": false}
      ],
      "rows": [
        ["0001", "2024-03-05", "2024-03-05T10:20:30", 7, 1.5, true],
        ["Çã01", "2024-02-29", "2024-12-31T00:00:00", -3, 2.0, false],
        [null, null, null, null, null, null]
      ]})");
}

TEST(DataPacket, RoundTripKeepsFieldsAndTypedValues)
{
    const DataPacket p = DataPacket::fromJson(everyTypeJson());
    ASSERT_EQ(p.fields.size(), 6u);
    EXPECT_EQ(p.fields[0].displayLabel, "Código");
    EXPECT_EQ(p.fields[0].displayWidth, 8);
    EXPECT_FALSE(p.fields[5].visible);
    EXPECT_EQ(p.rows[0][0], Variant("0001"));
    EXPECT_EQ(p.rows[0][1], Variant(hostfw::Date(2024, 3, 5)));
    // The time part is held as milliseconds since midnight: 10:20:30 is 37,230 seconds, so
    // 37,230,000.
    EXPECT_EQ(p.rows[0][2].toDateTime().msecs, (10 * 3600 + 20 * 60 + 30) * 1000);
    EXPECT_EQ(p.rows[0][3], Variant(7));
    EXPECT_EQ(p.rows[0][4], Variant(1.5));
    EXPECT_EQ(p.rows[0][5], Variant(true));
    EXPECT_TRUE(p.rows[2][0].isNull());

    const json out = p.toJson();
    // Dates go back to ISO text and nulls to JSON null, so the rows must equal the input exactly.
    EXPECT_EQ(out["rows"], everyTypeJson()["rows"]);
    // A field without display settings is written with name, type and size alone; settings left at
    // their defaults do not appear.
    EXPECT_EQ(out["fields"][1], json({{"name", "DTENTREGA"}, {"type", "date"}, {"size", 0}}));
    // Reading the written form and writing it again must change nothing.
    EXPECT_EQ(DataPacket::fromJson(out).toJson(), out);
    // Field names are matched without regard to case, and -1 stands for a name that is not there.
    EXPECT_EQ(p.fieldIndex("dtentrega"), 1);
    EXPECT_EQ(p.fieldIndex("NOPE"), -1);
}

TEST(DataPacket, DatetimeFieldAcceptsDateOnlyText)
{
    const json j = {{"fields", {{{"name", "DTENTREGA"}, {"type", "datetime"}, {"size", 0}}}},
                    {"rows", {{"2024-03-05"}}}};
    const DataPacket p = DataPacket::fromJson(j);
    // The missing time is taken as midnight. toJson then writes the full form, so a date-only text
    // does not come back as it was sent.
    EXPECT_EQ(p.rows[0][0], Variant(hostfw::DateTime(hostfw::Date(2024, 3, 5))));
    EXPECT_EQ(p.toJson()["rows"][0][0], "2024-03-05T00:00:00");
}

// mentions lists fragments that must all occur in the message, so a case can ask for the row, the
// field and the value together.
struct BadPacket {
    const char* name;
    const char* json;
    std::vector<std::string> mentions;
};

// The name is enough to find the case and keeps its JSON text out of the parameter printout.
void PrintTo(const BadPacket& c, std::ostream* os) { *os << c.name; }

class DataPacketBadInput : public ::testing::TestWithParam<BadPacket> {};

TEST_P(DataPacketBadInput, IsAClearPacketError)
{
    const BadPacket& c = GetParam();
    try {
        // A syntax slip in the JSON of a case throws nlohmann's own exception, which the handler
        // below does not catch, so it cannot pass for a packet error.
        DataPacket::fromJson(json::parse(c.json));
        FAIL() << "accepted " << c.json;
    } catch (const hostfw::Error& e) {
        EXPECT_EQ(e.category(), "packet");
        for (const auto& m : c.mentions)
            EXPECT_THAT(e.what(), HasSubstr(m));
    }
}

// Rows are numbered from 1 in messages, so an error in rows[1] reads "linha 2"; several cases put
// a good row first to check that count. Values are not converted between JSON types: "12" is
// refused for an integer, 20240305 for a date and 1 for a boolean. In IntegerBeyond64Bits the
// first row holds the largest signed 64-bit integer and passes, while the second is the largest
// unsigned one and must be refused rather than wrap to -1. In DuplicateField, A and a count as the
// same name, in keeping with fieldIndex.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataPacketBadInput,
    ::testing::Values(
        BadPacket{"ImpossibleDate",
                  R"({"fields": [{"name": "CDFILIAL", "type": "string", "size": 4},
                      {"name": "DTENTREGA", "type": "date", "size": 0}],
                      "rows": [["0001", "2024-03-01"], ["0001", "2024-02-30"]]})",
                  {"linha 2", "DTENTREGA", "2024-02-30"}},
        BadPacket{"ImpossibleDateTime",
                  R"({"fields": [{"name": "DTH", "type": "datetime"}],
                      "rows": [["2024-03-01T25:00:00"]]})",
                  {"linha 1", "DTH"}},
        BadPacket{"ShortRow",
                  R"({"fields": [{"name": "CDFILIAL", "type": "string", "size": 4},
                      {"name": "DTENTREGA", "type": "date", "size": 0}],
                      "rows": [["0001"]]})",
                  {"linha 1", "1 valores", "2 campos"}},
        BadPacket{"LongRow",
                  R"({"fields": [{"name": "A", "type": "integer"}], "rows": [[1], [1, 2]]})",
                  {"linha 2"}},
        BadPacket{"UnknownType",
                  R"({"fields": [{"name": "VALOR", "type": "money", "size": 0}], "rows": []})",
                  {"VALOR", "money"}},
        BadPacket{"TextForInteger",
                  R"({"fields": [{"name": "NRDIAS", "type": "integer"}], "rows": [["12"]]})",
                  {"linha 1", "NRDIAS"}},
        BadPacket{"IntegerBeyond64Bits",
                  R"({"fields": [{"name": "NRDIAS", "type": "integer"}],
                      "rows": [[9223372036854775807], [18446744073709551615]]})",
                  {"linha 2", "NRDIAS", "18446744073709551615"}},
        BadPacket{"FractionForInteger",
                  R"({"fields": [{"name": "NRDIAS", "type": "integer"}], "rows": [[1.5]]})",
                  {"linha 1", "NRDIAS"}},
        BadPacket{"NumberForText",
                  R"({"fields": [{"name": "CDFILIAL", "type": "string", "size": 4}],
                      "rows": [[1]]})",
                  {"linha 1", "CDFILIAL"}},
        BadPacket{"NumberForDate",
                  R"({"fields": [{"name": "DTENTREGA", "type": "date"}], "rows": [[20240305]]})",
                  {"linha 1", "DTENTREGA"}},
        BadPacket{"NumberForBoolean",
                  R"({"fields": [{"name": "IDATIVO", "type": "boolean"}], "rows": [[1]]})",
                  {"linha 1", "IDATIVO"}},
        BadPacket{"TextTooLong",
                  R"({"fields": [{"name": "CDFILIAL", "type": "string", "size": 4}],
                      "rows": [["0001"], ["00001"]]})",
                  {"linha 2", "CDFILIAL", "4"}},
        BadPacket{"RowNotAList",
                  R"({"fields": [{"name": "A", "type": "integer"}], "rows": [{"A": 1}]})",
                  {"linha 1"}},
        BadPacket{"NoFields", R"({"rows": []})", {"campos"}},
        BadPacket{"DuplicateField",
                  R"({"fields": [{"name": "A", "type": "integer"}, {"name": "a",
                      "type": "integer"}], "rows": []})",
                  {"repetido"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DataPacket, TextSizeCountsCharactersNotBytes)
{
    // The text is 4 characters but 6 bytes in UTF-8, because ç and ã take two bytes each; a byte
    // count would refuse it for size 4.
    const json j = json::parse(R"({"fields": [{"name": "NMFILIAL", "type": "string",
        "size": 4}], "rows": [["Ação"]]})");
    EXPECT_EQ(DataPacket::fromJson(j).rows[0][0], Variant("Ação"));
}

TEST(Delta, RoundTripAndBadOp)
{
    // Of the three operations, just the update carries an old row beside the new one.
    const json j = json::parse(R"({
      "fields": [{"name": "CDFILIAL", "type": "string", "size": 4},
                 {"name": "DTENTREGA", "type": "date", "size": 0}],
      "changes": [
        {"op": "insert", "row": ["0001", "2024-03-05"]},
        {"op": "update", "old": ["0001", "2024-03-06"], "row": ["0001", "2024-03-07"]},
        {"op": "delete", "row": ["0001", "2024-03-08"]}]})");
    const Delta d = Delta::fromJson(j);
    ASSERT_EQ(d.changes.size(), 3u);
    EXPECT_EQ(d.changes[1].op, Delta::Op::Update);
    // Old values are typed by the same field list as new ones, so the text has become a Date here.
    EXPECT_EQ(d.changes[1].old[1], Variant(hostfw::Date(2024, 3, 6)));
    EXPECT_EQ(d.toJson(), j);

    // The bad variants start from fresh copies of the valid delta, so that each has a single
    // defect: an unknown operation, an update without its old row, and an impossible day.
    json bad = j;
    bad["changes"][0]["op"] = "upsert";
    EXPECT_THROW(Delta::fromJson(bad), hostfw::Error);
    json noOld = j;
    noOld["changes"][1].erase("old");
    EXPECT_THROW(Delta::fromJson(noOld), hostfw::Error);
    json badDate = j;
    // 2023 is not a leap year, so 29 February does not exist. changes[2] is the delete, whose row
    // is validated too.
    badDate["changes"][2]["row"][1] = "2023-02-29";
    try {
        Delta::fromJson(badDate);
        FAIL();
    } catch (const hostfw::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("DTENTREGA"));
        EXPECT_THAT(e.what(), HasSubstr("2023-02-29"));
    }
}

TEST(CoerceToField, ConvertsOrNamesTheField)
{
    const FieldDef date = hostfw::makeField("DTENTREGA", FieldType::Date);
    const FieldDef stamp = hostfw::makeField("DTHORA", FieldType::DateTime);
    const FieldDef code = hostfw::makeField("CDFILIAL", FieldType::String, 4);
    const FieldDef count = hostfw::makeField("NRDIAS", FieldType::Integer);
    EXPECT_EQ(hostfw::coerceToField(date, Variant("2024-03-05")),
              Variant(hostfw::Date(2024, 3, 5)));
    // Day-first text is accepted as well: 05/03/2024 is 5 March, not 3 May.
    EXPECT_EQ(hostfw::coerceToField(date, Variant("05/03/2024")),
              Variant(hostfw::Date(2024, 3, 5)));
    // A date field keeps the day only.
    EXPECT_EQ(hostfw::coerceToField(date, Variant("2024-03-05T10:00:00")),
              Variant(hostfw::Date(2024, 3, 5)));
    // A datetime field keeps the time that the date field above dropped: 10 hours are 36,000,000
    // milliseconds.
    EXPECT_EQ(hostfw::coerceToField(stamp, Variant("2024-03-05T10:00:00")).toDateTime().msecs,
              36'000'000);
    // Text holding a whole number converts, leading zero included; the same text inside a packet
    // row would be refused.
    EXPECT_EQ(hostfw::coerceToField(count, Variant("03")), Variant(3));
    // A float converts when it has no fraction, which is why 1.5 is among the refused values
    // below.
    EXPECT_EQ(hostfw::coerceToField(count, Variant(4.0)), Variant(4));
    // Empty text becomes null, even for a string field.
    EXPECT_TRUE(hostfw::coerceToField(code, Variant("")).isNull());
    EXPECT_TRUE(hostfw::coerceToField(date, Variant()).isNull());

    // Pairs that must be refused: an impossible day, a number for a date, five characters for size
    // 4, text that is no number, and a fraction for an integer.
    for (auto [def, value] : std::vector<std::pair<FieldDef, Variant>>{
             {date, Variant("2024-02-30")},
             {date, Variant(5)},
             {code, Variant("00001")},
             {count, Variant("x")},
             {count, Variant(1.5)}}) {
        // The pairs share the same checks, so the field name and the value are traced to tell
        // which pair failed.
        SCOPED_TRACE(def.name + " " + value.debugText());
        try {
            hostfw::coerceToField(def, value);
            FAIL();
        } catch (const hostfw::Error& e) {
            // The category is "data" here and not "packet", since a single value is converted with
            // no packet around it.
            EXPECT_EQ(e.category(), "data");
            EXPECT_THAT(e.what(), HasSubstr(def.name));
        }
    }
}

} // namespace
