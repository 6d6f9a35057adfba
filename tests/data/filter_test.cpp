/*
 * Checks how a ClientDataSet filters its rows by a text expression, from parsing to the rows that
 * stay visible. The Filter cases load one six-row table with filtering already on, set a filter
 * text and compare the CDFILIAL letters that column() returns, so the expected lists read as row
 * names. Refused texts must throw an Error of category "filter" and leave the earlier filter in
 * force. The last two tests load calendarJson instead, to follow filters set before the fields are
 * known and rows posted while a filter is on.
 */
#include "platform/data/filter.h"

#include "platform/core/errors.h"
#include "platform/data/client_data_set.h"
#include "tests/data/fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using hostfw::ClientDataSet;
using hostfw::testing::column;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Rows named by CDFILIAL so that each case lists the rows it keeps.
nlohmann::json fixture()
{
    // Rows B and C sit on either side of a month end, D shares March with A and B but in another
    // year, and F (3 December) would pass for March if day and month were swapped. C, D and E
    // carry the nulls. Changing a value here shifts the expected lists of many cases.
    return nlohmann::json::parse(R"({
      "fields": [{"name": "CDFILIAL", "type": "string", "size": 4},
                 {"name": "NMFILIAL", "type": "string", "size": 30},
                 {"name": "DTENTREGA", "type": "datetime", "size": 0},
                 {"name": "NRDIAS", "type": "integer", "size": 0},
                 {"name": "VRLIMITE", "type": "float", "size": 0},
                 {"name": "IDATIVO", "type": "boolean", "size": 0}],
      "rows": [
        ["A", "Matriz",      "2024-03-05", 3,    1.5,  true],
        ["B", "O'Brien",     "2024-03-31", 10,   2.25, false],
        ["C", "centro",      "2024-04-01", 3,    null, true],
        ["D", "Norte",       "2023-03-15", null, 0.5,  null],
        ["E", null,          null,         7,    3.0,  false],
        ["F", "Sul",         "2024-12-03", 0,    -1.5, true]]})");
}

class Filter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No filter text is set yet, so switching filtering on hides nothing; from then on a
        // setFilter call in a test takes effect at once.
        ds.setData(fixture());
        ds.setFiltered(true);
    }
    ClientDataSet ds{"cdsCaleCompAux"};
};

TEST_F(Filter, MonthWithTwoDigitsKeepsExactlyTheMarchRows)
{
    // The literal 03 compares as the number 3. D is kept although its year is 2023, since MONTH
    // looks at the month alone.
    ds.setFilter("MONTH(DTENTREGA) = 03");
    EXPECT_THAT(column(ds, "CDFILIAL"), ElementsAre("A", "B", "D"));
    EXPECT_FALSE(ds.isEmpty());
    ds.setFilter("MONTH(DTENTREGA) = 09");
    EXPECT_TRUE(ds.isEmpty());
    // Switching filtering off brings back the six loaded rows, which the filter had hidden and not
    // removed.
    ds.setFiltered(false);
    EXPECT_EQ(ds.recordCount(), 6);
}

// rows holds the expected CDFILIAL values in load order. Whole vectors are compared, so a missing,
// extra or reordered row fails the case.
struct ValidCase {
    const char* name;
    const char* text;
    std::vector<std::string> rows;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ValidCase; a failure then shows the filter text instead of the bytes of the struct.
void PrintTo(const ValidCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class FilterValid : public Filter, public ::testing::WithParamInterface<ValidCase> {};

TEST_P(FilterValid, KeepsTheExpectedRows)
{
    ds.setFilter(GetParam().text);
    EXPECT_EQ(column(ds, "CDFILIAL"), GetParam().rows) << GetParam().text;
}

// NRDIAS <> 3 drops D, whose value is null, while NOT (NRDIAS = 3) keeps it; likewise IDATIVO =
// FALSE gives B and E, but NOT IDATIVO adds D. Text compares by character code: 'centro' is
// greater than 'N' because lower-case letters come after upper-case ones, and 'Matriz' is not. The
// text '01/04/2024' is day first, so it means 1 April and keeps C and F; read as 4 January it
// would keep A and B too. Case names become part of the test names, so they must be unique and
// hold letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Expressions, FilterValid,
    ::testing::Values(
        ValidCase{"EmptyTextKeepsAll", "", {"A", "B", "C", "D", "E", "F"}},
        ValidCase{"BlankTextKeepsAll", "   ", {"A", "B", "C", "D", "E", "F"}},
        ValidCase{"LowerCaseMonth", "month(dtentrega) = 3", {"A", "B", "D"}},
        ValidCase{"YearAndMonth", "YEAR(DTENTREGA) = 2024 AND MONTH(DTENTREGA) = 3", {"A", "B"}},
        ValidCase{"LowerCaseAndNot", "YEAR(DTENTREGA) = 2024 and not MONTH(DTENTREGA) = 3",
                  {"C", "F"}},
        ValidCase{"DayAtMost", "DAY(DTENTREGA) <= 5", {"A", "C", "F"}},
        ValidCase{"MonthOrMonth", "MONTH(DTENTREGA) = 3 OR MONTH(DTENTREGA) = 4",
                  {"A", "B", "C", "D"}},
        ValidCase{"NotOfParenthesisedOr", "NOT (MONTH(DTENTREGA) = 3 OR MONTH(DTENTREGA) = 4)",
                  {"E", "F"}},
        ValidCase{"ParenthesesBeforeAnd", "(NRDIAS = 3 OR NRDIAS = 7) AND IDATIVO", {"A", "C"}},
        ValidCase{"AndBindsTighterThanOr", "NRDIAS = 3 OR NRDIAS = 7 AND IDATIVO", {"A", "C"}},
        ValidCase{"NotEqual", "NRDIAS <> 3", {"B", "E", "F"}},
        ValidCase{"Greater", "NRDIAS > 3", {"B", "E"}},
        ValidCase{"GreaterOrEqual", "NRDIAS >= 3", {"A", "B", "C", "E"}},
        ValidCase{"Less", "NRDIAS < 3", {"F"}},
        ValidCase{"FloatGreater", "VRLIMITE > 1.75", {"B", "E"}},
        ValidCase{"NegativeNumber", "VRLIMITE < -1", {"F"}},
        ValidCase{"FloatEqualsInteger", "VRLIMITE = 3", {"E"}},
        ValidCase{"QuotedText", "NMFILIAL = 'Matriz'", {"A"}},
        ValidCase{"TextComparisonIsCaseSensitive", "NMFILIAL = 'matriz'", {}},
        ValidCase{"DoubledQuoteInText", "NMFILIAL = 'O''Brien'", {"B"}},
        ValidCase{"TextGreater", "NMFILIAL > 'N'", {"B", "C", "D", "F"}},
        ValidCase{"BracketedFieldName", "[NMFILIAL] = 'Sul'", {"F"}},
        ValidCase{"IsoDateText", "DTENTREGA = '2024-03-31'", {"B"}},
        ValidCase{"DayMonthYearDateText", "DTENTREGA >= '01/04/2024'", {"C", "F"}},
        ValidCase{"IsNull", "NMFILIAL IS NULL", {"E"}},
        ValidCase{"IsNotNullAndIsNull", "NMFILIAL IS NOT NULL AND NRDIAS IS NULL", {"D"}},
        ValidCase{"BooleanEqualsFalse", "IDATIVO = FALSE", {"B", "E"}},
        ValidCase{"NotBoolean", "NOT IDATIVO", {"B", "D", "E"}},
        // A comparison with a null value is false, so its negation keeps the row.
        ValidCase{"NotOfNullComparisonKeepsTheRow", "NOT (NRDIAS = 3)", {"B", "D", "E", "F"}},
        ValidCase{"MixedCaseNamesAndKeywords", "cdfilial = 'A' Or CdFilial = 'F'", {"A", "F"}}),
    [](const auto& p) { return std::string(p.param.name); });

struct BadCase {
    const char* name;
    const char* text;
    const char* mention; // position or field the message names
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class FilterMalformed : public Filter, public ::testing::WithParamInterface<BadCase> {};

TEST_P(FilterMalformed, IsAFilterErrorAndKeepsThePreviousFilter)
{
    // A known filter goes first, so that the checks after the throw can tell a kept filter from
    // one that was cleared or half replaced.
    ds.setFilter("MONTH(DTENTREGA) = 03");
    try {
        ds.setFilter(GetParam().text);
        // FAIL returns from the test body and by default throws nothing, so the checks after the
        // try block run just when setFilter has thrown.
        FAIL() << "accepted " << GetParam().text;
    } catch (const hostfw::Error& e) {
        EXPECT_EQ(e.category(), "filter");
        EXPECT_THAT(e.what(), HasSubstr(GetParam().mention));
    }
    // The stored text and the visible rows are checked apart, since either could change without
    // the other.
    EXPECT_EQ(ds.filter(), "MONTH(DTENTREGA) = 03");
    EXPECT_THAT(column(ds, "CDFILIAL"), ElementsAre("A", "B", "D"));
}

// Positions count characters from 1, and an error at the end of the text points one past it:
// MONTH(DTENTREGA) = has 18 characters, so the missing operand is reported at 19. For an
// ill-formed number, an unterminated text or an unclosed bracket the position is where that token
// begins, as with 3x and 1. at 10. Errors of meaning, such as an unknown field or mismatched
// types, are matched by a name or a word of the message instead. The expected words are
// Portuguese, so rewording those messages breaks these cases.
INSTANTIATE_TEST_SUITE_P(
    Texts, FilterMalformed,
    ::testing::Values(
        BadCase{"MissingRightOperand", "MONTH(DTENTREGA) =", "posição 19"},
        BadCase{"UnclosedFunctionCall", "MONTH(DTENTREGA = 03", "posição 21"},
        BadCase{"FunctionWithoutParenthesis", "MONTH DTENTREGA) = 03", "posição 7"},
        BadCase{"UnclosedParenthesis", "(NRDIAS = 3", "posição 12"},
        BadCase{"StrayClosingParenthesis", "NRDIAS = 3)", "posição 11"},
        BadCase{"DoubleEquals", "NRDIAS == 3", "posição 9"},
        BadCase{"UnterminatedText", "NMFILIAL = 'Matriz", "posição 12"},
        BadCase{"TrailingAnd", "NRDIAS = 3 AND", "posição 15"},
        BadCase{"LeadingAnd", "AND NRDIAS = 3", "posição 1"},
        BadCase{"ComparisonsWithoutOperator", "NRDIAS = 3 NRDIAS = 4", "posição 12"},
        BadCase{"NumberEndingInPoint", "NRDIAS = 1.", "posição 10"},
        BadCase{"NumberFollowedByLetter", "NRDIAS = 3x", "posição 10"},
        BadCase{"UnknownSymbol", "NRDIAS ; 3", "posição 8"},
        BadCase{"EqualsNull", "NRDIAS = NULL", "IS NULL"},
        BadCase{"IsWithoutNull", "NRDIAS IS 3", "posição 11"},
        BadCase{"UnknownFunction", "WEEK(DTENTREGA) = 1", "WEEK"},
        BadCase{"UnknownFieldInFunction", "MONTH(DTENTREGAX) = 3", "DTENTREGAX"},
        BadCase{"UnknownField", "NAOEXISTE = 1", "NAOEXISTE"},
        BadCase{"MonthOfText", "MONTH(NMFILIAL) = 3", "MONTH"},
        BadCase{"TextComparedWithNumber", "NMFILIAL = 3", "comparar"},
        BadCase{"NumberComparedWithText", "NRDIAS = '3'", "comparar"},
        BadCase{"ImpossibleDate", "DTENTREGA = '2024-02-30'", "2024-02-30"},
        BadCase{"IntegerAsCondition", "NRDIAS", "condição"},
        BadCase{"IntegerInAnd", "NRDIAS AND IDATIVO", "condição"},
        BadCase{"NumberTooLarge", "NRDIAS = 99999999999999999999", "posição 10"},
        BadCase{"UnclosedBracket", "[NMFILIAL = 'x'", "posição 1"}),
    [](const auto& p) { return std::string(p.param.name); });

std::string repeated(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// Parsing, binding and evaluating recurse: deep nesting is refused before it overflows the
// stack, and long chains of AND or OR, which do not nest, still work.
TEST_F(Filter, DeepNestingIsAFilterErrorAndLongChainsWork)
{
    constexpr int deep = 100000;
    // The first three texts reach the depth through different constructs: parentheses, NOT and
    // function calls. The fourth goes just one past the accepted depth, as the filter with 100
    // parentheses further down must still pass.
    const std::vector<std::string> tooDeep{
        repeated("(", deep) + "IDATIVO" + repeated(")", deep),
        repeated("NOT ", deep) + "IDATIVO",
        repeated("DAY(", deep) + "DTENTREGA" + repeated(")", deep) + " = 1",
        repeated("(", 101) + "IDATIVO" + repeated(")", 101),
    };
    ds.setFilter("MONTH(DTENTREGA) = 03");
    for (const std::string& text : tooDeep) {
        // The longest text runs to about half a million characters, so the trace shows just the
        // first 20.
        SCOPED_TRACE(text.substr(0, 20));
        try {
            ds.setFilter(text);
            FAIL() << "accepted";
        } catch (const hostfw::Error& e) {
            EXPECT_EQ(e.category(), "filter");
            EXPECT_THAT(e.message(), HasSubstr("aninhada demais"));
        }
        // The March filter set before the loop must survive each refusal.
        EXPECT_THAT(column(ds, "CDFILIAL"), ElementsAre("A", "B", "D"));
    }

    ds.setFilter(repeated("(", 100) + "NRDIAS = 7" + repeated(")", 100));
    EXPECT_THAT(column(ds, "CDFILIAL"), ElementsAre("E"));
    // F matches the last operand alone, so its presence shows that the chain was evaluated to its
    // end; A and C match from the first comparison on.
    ds.setFilter(repeated("NRDIAS = 3 OR ", 200000) + "CDFILIAL = 'F'");
    EXPECT_THAT(column(ds, "CDFILIAL"), ElementsAre("A", "C", "F"));
    // IDATIVO is true for A, C and F, and the final comparison removes F, whose NRDIAS is 0.
    ds.setFilter(repeated("IDATIVO AND ", 200000) + "NRDIAS = 3");
    EXPECT_THAT(column(ds, "CDFILIAL"), ElementsAre("A", "C"));
}

TEST(FilterBeforeFields, IsCheckedWhenTheDataSetOpens)
{
    ClientDataSet ds("cdsCaleCompAux");
    // Without any field known yet only the syntax can be checked.
    EXPECT_THROW(ds.setFilter("MONTH(DTENTREGA) ="), hostfw::Error);
    // This text is well formed, so it is accepted and waits for the fields that setData brings.
    ds.setFilter("MONTH(DTENTREGA) = 03");
    ds.setFiltered(true);
    // Loading puts the waiting filter to work: the March day passes and the April day is hidden,
    // hence one record.
    ds.setData(hostfw::testing::calendarJson({"2024-03-05", "2024-04-05"}));
    EXPECT_EQ(ds.recordCount(), 1);
    // Once closed, the data set takes a filter with an unknown field without complaint; on an open
    // one such a name is refused at once, as the UnknownField case shows.
    ds.close();
    ds.setFilter("NAOEXISTE = 1");
    try {
        // Filtering is still on, so the unknown name comes to light when the new fields arrive.
        ds.setData(hostfw::testing::calendarJson({"2024-03-05"}));
        FAIL();
    } catch (const hostfw::Error& e) {
        EXPECT_EQ(e.category(), "filter");
        EXPECT_THAT(e.what(), HasSubstr("NAOEXISTE"));
    }
    // The failed load must leave the data set closed, not open with unfiltered rows.
    EXPECT_FALSE(ds.active());
    // Switched off, a filter naming other fields does not stop the data from loading.
    ds.setFiltered(false);
    ds.setData(hostfw::testing::calendarJson({"2024-03-05"}));
    EXPECT_EQ(ds.recordCount(), 1);
    // Switching on checks the filter against the loaded fields, so the unknown name throws now and
    // the switch must stay off.
    EXPECT_THROW(ds.setFiltered(true), hostfw::Error);
    EXPECT_FALSE(ds.filtered());
}

TEST(FilterEdits, PostedRowsFollowTheFilter)
{
    ClientDataSet ds("cdsCaleCompAux");
    ds.setData(hostfw::testing::calendarJson({"2024-03-05", "2024-04-05"}));
    ds.setFilter("MONTH(DTENTREGA) = 3");
    ds.setFiltered(true);
    // This row falls in March and stays visible after post; the second one, in May, drops out of
    // view once posted.
    ds.append();
    ds.fieldByName("DTENTREGA").setAsString("2024-03-20");
    ds.post();
    ds.append();
    ds.fieldByName("DTENTREGA").setAsString("2024-05-20");
    ds.post();
    EXPECT_THAT(column(ds, "DTENTREGA"), ElementsAre("2024-03-05", "2024-03-20"));
    // The hidden May row still counts as a change, and with filtering off it shows again: two
    // loaded rows plus two posted ones make 4.
    EXPECT_EQ(ds.changeCount(), 2);
    ds.setFiltered(false);
    EXPECT_EQ(ds.recordCount(), 4);
}

} // namespace
