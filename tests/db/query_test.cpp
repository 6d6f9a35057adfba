/*
 * Runs the screens' look-up statements through TADOIBQuery on a migrated database filled with demo
 * data. A query gets its text first, which declares the parameters. Values are then set by name,
 * and open runs the statement, again on each later call with the values held at that time. The
 * fixture keeps two connections to one database: a writing one that prepares and changes data, and
 * a read-only one for the look-ups. The plain tests at the end cover text and parameter handling
 * without a database.
 */
#include "platform/db/query.h"

#include "platform/core/errors.h"
#include "platform/db/schema.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>

namespace hostfw::db {
namespace {

using test::EngineTest;

// A fixed day for the demo data, so the rows loaded do not depend on when the tests run.
const Date kToday(2024, 6, 15);

// The screens' look-up statements, line by line as the designer holds them.
const std::vector<std::string> kQryFilialCalendar = {
    "SELECT", "   CDFILIAL,", "   NMFILIAL,", "   IDCNTRRESC", "FROM", "   FILIAL", "WHERE",
    "   ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))", "ORDER BY", "   CDFILIAL"};
const std::vector<std::string> kQryFilialExport = {
    "SELECT", "   CDFILIAL,", "   NMFILIAL", "FROM", "   FILIAL", "WHERE",
    "   (CDFILIAL = :P_CDFILIAL OR :P_TCDFILIAL = 'T')", "ORDER BY", "   CDFILIAL"};
// As in the branch look-ups, the second parameter is a switch: 'T' makes the OR true for each row,
// and another value leaves the comparison with the code to decide.
const std::vector<std::string> kQryPeri = {
    "SELECT", "   CDPERIENTR,", "   NMPERIENTR,", "   IDDIANUTIL,", "   IDTIPODIA", "FROM",
    "   PERIENTR", "WHERE", "  ( (CDPERIENTR = :P_CDPERIENTR) OR (:P_TCDPERIENTR = 'T'))",
    "ORDER BY", "   CDPERIENTR"};
const std::vector<std::string> kQryDiasEntr = {"SELECT ", "   CDPERIENTR", "FROM   ",
                                               "   DIASENTR", "WHERE",
                                               "   (CDPERIENTR = :P_CDPERIENTR)"};
const std::vector<std::string> kQryVerificaDiaUtil = {
    "SELECT", "   DTFERICOMP", "FROM", "   FERICOMP", "WHERE", "   CDFILIAL   = :P_CDFILIAL AND",
    "   DTFERICOMP = :P_DATA"};
const std::vector<std::string> kQryPeriEntrListing = {
    "SELECT", "   CDPERIENTR,", "   NMPERIENTR", "FROM", "   PERIENTR", "ORDER BY",
    "  CDPERIENTR"};
const std::vector<std::string> kQryPeriEntrExport = {
    "SELECT", "   CDPERIENTR,", "   NMPERIENTR,", "   IDTIPODIA", "FROM", "   PERIENTR",
    "ORDER BY", "   CDPERIENTR"};
// PARAMGERAL is joined without a condition, so its single row repeats no branch. With 'N' in it,
// all branches but the given one are listed. Otherwise a branch needs a FILIOPER row for the
// operator. The two parameters come from different parts of the text and are both set by name.
const std::vector<std::string> kQryFilialDest = {
    "SELECT",
    "   FILIAL.CDFILIAL,",
    "   FILIAL.NMFILIAL",
    "FROM",
    "   FILIAL,",
    "   PARAMGERAL P",
    "WHERE (FILIAL.CDFILIAL <> :P_CDFILIAL)",
    "  AND ((P.IDRESTRFILIOPER = 'N') OR (EXISTS (SELECT 1 ",
    "                                               FROM FILIOPER F",
    "                                              WHERE F.CDFILIAL   = FILIAL.CDFILIAL",
    "                                                AND F.CDOPERADOR = :P_CDOPERADOR)))",
    "ORDER BY",
    "   FILIAL.CDFILIAL"};

// Collects one column of the open query as text, in row order, so that a whole result can be
// compared with a list of codes.
std::vector<std::string> column(TADOIBQuery& q, const std::string& field)
{
    std::vector<std::string> out;
    for (const Variant& v : q.columnValues(field))
        out.push_back(v.toText());
    return out;
}

// The host's look-ups on the demo database, through a read-only connection as the host has.
class QueryTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // A skip in the base SetUp returns only from that function. Without this check the code
        // below would go on to an engine that is not available.
        if (IsSkipped())
            return;
        // The order matters: a read-only connection can't migrate, so the tables and rows must be
        // there before the look-ups' connection is opened.
        writer = openMigrated();
        loadDemoData(*writer, kToday);
        lookups = Connection::open(url(), true);
    }
    // The shared connection is a plain pointer that outlives the test. It is cleared here, before
    // the fixture's members close what it points to.
    void TearDown() override { setSharedConnection(nullptr); }

    std::unique_ptr<Connection> writer;
    std::unique_ptr<Connection> lookups;
};

TEST_P(QueryTest, BranchLookUpListsAllOrOne)
{
    for (const auto* text : {&kQryFilialCalendar, &kQryFilialExport}) {
        TADOIBQuery q("qryFilial");
        q.setConnection(lookups.get());
        q.setSql(*text);
        // Display settings given before opening must reach the field of the open query and still
        // hold after the reopening below.
        FieldDef code;
        code.name = "CDFILIAL";
        code.size = 4;
        code.displayLabel = "Código";
        code.displayWidth = 8;
        q.addField(code);
        // With the switch at 'T' the code is not looked at, so a blank is enough and all 12
        // branches come back.
        q.paramByName("P_CDFILIAL").setAsString(" ");
        q.paramByName("P_TCDFILIAL").setAsString("T");
        q.open();
        EXPECT_EQ(q.recordCount(), 12);
        EXPECT_EQ(q.fieldByName("CDFILIAL").displayLabel(), "Código");
        EXPECT_EQ(column(q, "CDFILIAL").front(), "0001");
        EXPECT_EQ(column(q, "CDFILIAL").back(), "0012");

        // The switch is now a blank, which is not 'T', so the code alone decides and one branch is
        // left.
        q.paramByName("P_CDFILIAL").setAsString("0003");
        q.paramByName("P_TCDFILIAL").setAsString(" ");
        q.open(); // reopens
        ASSERT_EQ(q.recordCount(), 1);
        EXPECT_EQ(q.fieldByName("NMFILIAL").asString(), "Filial Curitiba");
        EXPECT_EQ(q.fieldByName("CDFILIAL").displayWidth(), 8);

        // An unknown code gives an open query without rows, not an error.
        q.paramByName("P_CDFILIAL").setAsString("9999");
        q.open();
        EXPECT_TRUE(q.isEmpty());
    }
}

TEST_P(QueryTest, PeriodicityAndDeliveryDayLookUps)
{
    TADOIBQuery peri("qryPeri");
    peri.setConnection(lookups.get());
    peri.setSql(kQryPeri);
    peri.paramByName("P_CDPERIENTR").setAsString(" ");
    peri.paramByName("P_TCDPERIENTR").setAsString("T");
    peri.open();
    EXPECT_EQ(column(peri, "CDPERIENTR"),
              (std::vector<std::string>{"01", "02", "03", "04", "05", "06", "07"}));
    // The same query object is reused: new values take effect at the next open, which replaces the
    // seven rows with one.
    peri.paramByName("P_CDPERIENTR").setAsString("03");
    peri.paramByName("P_TCDPERIENTR").setAsString(" ");
    peri.open();
    ASSERT_EQ(peri.recordCount(), 1);
    EXPECT_EQ(peri.fieldByName("IDTIPODIA").asString(), "R");

    TADOIBQuery dias("qryDiasEntr");
    dias.setConnection(lookups.get());
    dias.setSql(kQryDiasEntr);
    dias.paramByName("P_CDPERIENTR").setAsString("01");
    dias.open();
    EXPECT_EQ(dias.recordCount(), 2);
    // This periodicity has no delivery days in the demo data, which is an ordinary empty result.
    dias.paramByName("P_CDPERIENTR").setAsString("05");
    dias.open();
    EXPECT_TRUE(dias.isEmpty());
}

TEST_P(QueryTest, HolidayLookUpTakesADate)
{
    TADOIBQuery q("qryVerificaDiaUtil");
    q.setConnection(lookups.get());
    q.setSql(kQryVerificaDiaUtil);
    FieldDef holiday;
    holiday.name = "DTFERICOMP";
    holiday.type = FieldType::DateTime;
    q.addField(holiday);
    // The text has declared P_DATA as a string. Adding the name again gives the existing parameter
    // the type Date, so the value is bound as a date.
    q.params().add("P_DATA", FieldType::Date);
    q.paramByName("P_CDFILIAL").setAsString("0001");
    q.paramByName("P_DATA").setAsDate(Date(2024, 12, 25));
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    // The field is declared as DateTime while the column holds a day, so the value comes back as
    // that day at midnight.
    EXPECT_EQ(q.fieldByName("DTFERICOMP").asDateTime(), DateTime(Date(2024, 12, 25)));
    q.paramByName("P_DATA").setAsDate(Date(2024, 12, 26));
    q.open();
    EXPECT_TRUE(q.isEmpty());
    q.paramByName("P_CDFILIAL").setAsString("0012"); // no holidays kept for this branch
    q.paramByName("P_DATA").setAsDate(Date(2024, 12, 25));
    q.open();
    EXPECT_TRUE(q.isEmpty());
}

TEST_P(QueryTest, PeriodicityListsHaveNoParameters)
{
    // Without parameters in the text there is nothing to set, and open works straight after
    // setSql.
    for (const auto* text : {&kQryPeriEntrListing, &kQryPeriEntrExport}) {
        TADOIBQuery q("qryPeriEntr");
        q.setConnection(lookups.get());
        q.setSql(*text);
        EXPECT_TRUE(q.params().empty());
        q.open();
        EXPECT_EQ(q.recordCount(), 7);
    }
}

TEST_P(QueryTest, DestinationBranchesFollowTheOperatorRestriction)
{
    TADOIBQuery q("qryFilialDest");
    q.setConnection(lookups.get());
    q.setSql(kQryFilialDest);
    q.paramByName("P_CDFILIAL").setAsString("0001");
    q.paramByName("P_CDOPERADOR").setAsString("COMPRAS");
    q.open();
    const auto all = column(q, "CDFILIAL");
    // Twelve branches less the one the goods would leave from give 11, and the list starts at
    // 0002.
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all.front(), "0002");

    // The change goes through the writing connection and must be seen by the read-only one at its
    // next open. The parameters are not set again, because they keep their values between
    // openings.
    writer->execute("UPDATE PARAMGERAL SET IDRESTRFILIOPER = 'S'");
    q.open();
    EXPECT_EQ(column(q, "CDFILIAL"), (std::vector<std::string>{"0002", "0003", "0004"}));
    q.paramByName("P_CDOPERADOR").setAsString("NOBODY");
    q.open();
    EXPECT_TRUE(q.isEmpty());
}

TEST_P(QueryTest, SharedConnectionIsUsedWhenNoneIsSet)
{
    TADOIBQuery q("qryPeriEntr");
    q.setSql(kQryPeriEntrListing);
    // With no connection of its own the query asks for the shared one at each call, so one set
    // after the query was built is still found.
    EXPECT_EQ(q.connection(), nullptr);
    setSharedConnection(lookups.get());
    EXPECT_EQ(q.connection(), lookups.get());
    q.open();
    EXPECT_EQ(q.recordCount(), 7);
}

TEST_P(QueryTest, EngineTextReplacesTheGenericOneOnItsEngine)
{
    TADOIBQuery q("qry");
    q.setConnection(lookups.get());
    q.setSql(std::vector<std::string>{"SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL"});
    // The two texts differ in one sign to show which one ran: with "0010" the generic text would
    // give 0010 itself, and the engine's text gives 0011 and 0012.
    q.setEngineSql(engine(), {"SELECT CDFILIAL", "FROM FILIAL", "WHERE CDFILIAL > :P_CDFILIAL"});
    EXPECT_EQ(q.sqlFor(engine()), "SELECT CDFILIAL\nFROM FILIAL\nWHERE CDFILIAL > :P_CDFILIAL");
    q.paramByName("P_CDFILIAL").setAsString("0010");
    q.open();
    EXPECT_EQ(column(q, "CDFILIAL"), (std::vector<std::string>{"0011", "0012"}));
}

TEST_P(QueryTest, QuoteInAParameterIsBound)
{
    TADOIBQuery q("qryFilial");
    q.setConnection(lookups.get());
    q.setSql(kQryFilialCalendar);
    // Pasted into the text, this value would close the quote and make the condition true for all
    // branches. Bound, it is just a code that no branch has, and the result is empty.
    q.paramByName("P_CDFILIAL").setAsString("x' OR '1'='1");
    q.paramByName("P_TCDFILIAL").setAsString(" ");
    q.open();
    EXPECT_TRUE(q.isEmpty());
}

TEST_P(QueryTest, OnlyReads)
{
    TADOIBQuery q("qry");
    // The writing connection is used on purpose: the refusal must come from the query, not from a
    // connection that couldn't delete anyway.
    q.setConnection(writer.get());
    q.setSql("DELETE FROM CALECOMP");
    EXPECT_THROW(q.open(), Error);
    EXPECT_FALSE(writer->select("SELECT CDFILIAL FROM CALECOMP").rows.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryTest, ::testing::ValuesIn(test::allEngines()),
                         test::engineTestName);

TEST(TADOIBQuery, DesignerLinesAreJoinedAndParametersDeclared)
{
    TADOIBQuery q("qryFilial");
    q.setSql(kQryFilialCalendar);
    // The designer's lines are joined with line breaks and their indents are kept. A position of 0
    // means the text starts with exactly these lines.
    EXPECT_EQ(q.sqlFor(Engine::SQLite).find("SELECT\n   CDFILIAL,\n"), 0u);
    ASSERT_EQ(q.params().items().size(), 2u);
    EXPECT_EQ(q.params().items()[0].name(), "P_CDFILIAL");
    EXPECT_EQ(q.params().items()[1].name(), "P_TCDFILIAL");
    EXPECT_THROW(q.paramByName("P_OTHER"), Error);
}

TEST(TADOIBQuery, NewTextKeepsTypeAndValueOfParametersItStillUses)
{
    TADOIBQuery q("q");
    q.setSql("SELECT 1 WHERE :P_DATA = :P_X");
    q.params().add("P_DATA", FieldType::Date);
    q.paramByName("P_DATA").setAsDate(Date(2024, 1, 2));
    // P_DATA is in both texts and keeps its type and value. P_X is gone from the second text, so
    // asking for it is an error.
    q.setSql("SELECT 2 WHERE :P_DATA = :P_Y");
    EXPECT_EQ(q.paramByName("P_DATA").type(), FieldType::Date);
    EXPECT_EQ(q.paramByName("P_DATA").value(), Variant(Date(2024, 1, 2)));
    EXPECT_THROW(q.paramByName("P_X"), Error);
}

TEST(TADOIBQuery, WithoutAConnectionOpeningFails)
{
    // The shared connection belongs to the whole process, so it is cleared first to make the
    // result independent of the tests run before.
    setSharedConnection(nullptr);
    TADOIBQuery q("qryFilial");
    q.setSql(kQryPeriEntrListing);
    try {
        q.open();
        FAIL() << "opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), "db");
        EXPECT_NE(std::string(e.what()).find("no connection"), std::string::npos) << e.what();
    }
    // A failed open must leave the query closed, so that nothing reads rows that were never
    // fetched.
    EXPECT_FALSE(q.active());
}

} // namespace
} // namespace hostfw::db
