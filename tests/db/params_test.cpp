/*
 * Checks how SQL text turns into named parameters and how a parameter converts what is put into
 * it. Names are picked out of a statement and declared as string parameters, and a look-up then
 * hands back the element held in the list, not a copy. Setting a value converts it to the declared
 * type at once, or throws an Error that carries the parameter's name. No test here opens a
 * database.
 */
#include "platform/db/params.h"

#include "platform/core/errors.h"

#include <gtest/gtest.h>

namespace hostfw::db {
namespace {

// The expected names stand in order of first use and in the spelling first met: :p_a followed by
// :P_A gives the single name p_a.
struct NamesCase {
    const char* label;
    const char* sql;
    std::vector<std::string> names;
};

TEST(ParameterNames, FindsNamesOutsideQuotesCommentsAndCasts)
{
    // A colon counts only when a name follows it in plain statement text. In ":P_D::date, X::text"
    // the first colon starts P_D, while both double colons are casts, so neither date nor text is
    // listed. In "a[1:2]" a digit follows the colon, which does not start a name.
    const NamesCase cases[] = {
        {"plain", "SELECT 1 FROM T WHERE A = :P_A AND B = :P_B", {"P_A", "P_B"}},
        {"used twice", "WHERE (A = :P_A OR :P_T = 'T') AND :P_A <> ''", {"P_A", "P_T"}},
        {"case-insensitive repeat", "WHERE A = :p_a OR B = :P_A", {"p_a"}},
        {"in quotes", "WHERE A = ':P_X' AND B = :P_B", {"P_B"}},
        {"doubled quote", "WHERE A = 'it''s :P_X' AND B = :P_B", {"P_B"}},
        {"quoted identifier", "SELECT \":P_X\" FROM T WHERE B = :P_B", {"P_B"}},
        {"line comment", "SELECT 1 -- :P_X\nWHERE B = :P_B", {"P_B"}},
        {"block comment", "SELECT /* :P_X */ 1 WHERE B = :P_B", {"P_B"}},
        {"cast", "SELECT :P_D::date, X::text FROM T", {"P_D"}},
        {"digits and underscore", "WHERE A = :P_1_X", {"P_1_X"}},
        {"not a name", "SELECT a[1:2], ': ' FROM T", {}},
        {"at the end", "WHERE A=:P", {"P"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parameterNames(c.sql), c.names);
    }
}

TEST(Params, FromSqlDeclaresStringsInOrderOfUse)
{
    // The text gives no types, so even the parameter compared with a date column starts as a null
    // string until the caller declares it otherwise.
    const Params p = Params::fromSql("WHERE CDFILIAL = :P_CDFILIAL AND DTFERICOMP = :P_DATA");
    ASSERT_EQ(p.items().size(), 2u);
    EXPECT_EQ(p.items()[0].name(), "P_CDFILIAL");
    EXPECT_EQ(p.items()[1].name(), "P_DATA");
    EXPECT_EQ(p.items()[1].type(), FieldType::String);
    EXPECT_TRUE(p.items()[0].value().isNull());
}

TEST(Params, UnknownNameIsAnErrorNamingIt)
{
    Params p = Params::fromSql("WHERE A = :P_A");
    try {
        p.paramByName("P_NOPE");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), "db");
        EXPECT_NE(std::string(e.what()).find("P_NOPE"), std::string::npos) << e.what();
    }
    // Comparing addresses shows that the look-up ignores case and returns the list's own element,
    // so setting through it changes what the query will use.
    EXPECT_EQ(&p.paramByName("p_a"), &p.items()[0]);
}

TEST(Params, SetDeclaresWithTheValuesType)
{
    Params p;
    // A name not yet declared takes its type from the value: the number 7 makes an Integer, the
    // text "x" a String.
    p.set("P_DATA", Date(2024, 3, 5)).set("P_N", 7).set("P_S", "x");
    EXPECT_EQ(p.paramByName("P_DATA").type(), FieldType::Date);
    EXPECT_EQ(p.paramByName("P_N").type(), FieldType::Integer);
    EXPECT_EQ(p.paramByName("P_S").type(), FieldType::String);
}

// Past a few names lookups go through an index: the same answers, any case, through copies
// and later additions, and a name set twice is one parameter.
TEST(Params, ManyNamesAreFoundAsFewAre)
{
    Params p;
    for (int i = 0; i < 40; ++i)
        p.set("P_" + std::to_string(i), i);
    EXPECT_EQ(p.paramByName("p_39").value().toInteger(), 39);
    // P_5 is already among the 40 names P_0 to P_39, so setting it replaces the value and only
    // P_NEW adds an entry: 40 + 1 = 41.
    p.set("P_5", 500).add("P_NEW");
    EXPECT_EQ(p.items().size(), 41u);
    EXPECT_EQ(p.paramByName("P_5").value().toInteger(), 500);
    EXPECT_EQ(&p.paramByName("p_new"), &p.items().back());
    // findParam reports a missing name with a null pointer, where paramByName throws.
    EXPECT_EQ(p.findParam("P_40"), nullptr);
    // The copy must find its own elements. A look-up still tied to the original would fail the
    // address check, or write -1 into the P_0 of p.
    Params copy = p;
    copy.set("P_0", -1);
    EXPECT_EQ(&copy.paramByName("P_0"), &copy.items().front());
    EXPECT_EQ(copy.paramByName("P_0").value().toInteger(), -1);
    EXPECT_EQ(p.paramByName("P_0").value().toInteger(), 0);
}

TEST(Param, ConvertsToItsType)
{
    struct Case {
        const char* label;
        FieldType type;
        Variant in;
        Variant out;
    };
    // An empty text is null for a date, but a blank stays a blank for a string, which the look-ups
    // rely on when they pass " ". A float goes into an integer when it is whole, as 3.0 does.
    const Case cases[] = {
        {"blank text stays", FieldType::String, Variant(" "), Variant(" ")},
        {"date to text", FieldType::String, Variant(Date(2024, 3, 5)), Variant("2024-03-05")},
        {"number to text", FieldType::String, Variant(12), Variant("12")},
        {"text to date", FieldType::Date, Variant("2024-02-29"), Variant(Date(2024, 2, 29))},
        {"empty text to null date", FieldType::Date, Variant(""), Variant::null()},
        {"time dropped from date", FieldType::Date, Variant(DateTime(Date(2024, 1, 2), 5000)),
         Variant(Date(2024, 1, 2))},
        {"text to integer", FieldType::Integer, Variant("42"), Variant(42)},
        {"whole float to integer", FieldType::Integer, Variant(3.0), Variant(3)},
        {"unassigned to null", FieldType::Integer, Variant(), Variant::null()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Param p("P", c.type);
        p.setValue(c.in);
        EXPECT_EQ(p.value(), c.out) << p.value().debugText();
    }
}

TEST(Param, RefusesValuesThatDoNotFitNamingTheParameter)
{
    struct Case {
        FieldType type;
        Variant in;
    };
    // February 2024 ends on the 29th, so the 30th is refused rather than rolled into March. 2.5 is
    // refused rather than rounded, and "12a" is not cut down to 12.
    const Case cases[] = {
        {FieldType::Date, Variant("2024-02-30")},
        {FieldType::Date, Variant("05/03/2024")},
        {FieldType::Integer, Variant("12a")},
        {FieldType::Integer, Variant(2.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.debugText());
        Param p("P_X", c.type);
        try {
            p.setValue(c.in);
            FAIL() << "accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("P_X"), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace hostfw::db
