/*
 * Checks the five values the screen hands to the report's query. A test sets up the controls,
 * calls reportParams(), which runs the screen's handler on the parameters the query declares, and
 * compares the result by name. Branches and periodicities travel as text, either T for no
 * restriction or codes between underscores; months become the first and last day of the range, and
 * the safety limit stays an integer. The last test calls the handler directly, with a set that
 * lacks one name.
 */
#include "tests/listing/listing_fixture.h"

#include "platform/core/errors.h"
#include "platform/db/params.h"
#include "platform/ui/tspin_edit.h"

#include <QLineEdit>
#include <QTest>

using hostfw::TSpinEdit;

namespace listingtest {
namespace {

using hostfw::Date;
using hostfw::DateTime;
using QueryParams = ListingTest;

std::string text(const hostfw::db::Params& p, const char* name)
{
    return p.paramByName(name).value().toText();
}

TEST_F(QueryParams, BranchTextForEachChoiceAndGrouping)
{
    h().db().execute("INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('0000000009', "
                     "'Sem filiais')");
    struct Case {
        const char* name;
        bool todos;
        const char* grouping;
        std::vector<std::string> picked;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"todos without grouping", true, "", {}, "T"},
        {"todos with grouping", true, "1", {}, "_0003_0004_0010_"},
        {"todos with memberless grouping", true, "9", {}, "_"},
        {"lista without grouping", false, "", {"0001", "0002"}, "_0001_0002_"},
        {"lista with grouping", false, "1", {"0004"}, "_0004_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        withListing([&](TfrmDadosGerRel&) {
            setMonths("01/2032", "02/2032");
            // An empty string ends at its first character, so this skips the typing for cases
            // without a grouping.
            if (*c.grouping)
                typeGrouping(QString::fromLatin1(c.grouping));
            if (c.todos) {
                choose("rbtTodosFili");
            } else {
                answerPickMany(c.picked);
                click("sbtFili");
            }
            // Drops what the pick itself recorded; the error and busy checks below then concern
            // only the parameter handler.
            clearShown();
            const hostfw::db::Params p = reportParams();
            EXPECT_EQ(text(p, "L_LST_FILIAL"), c.expected);
            EXPECT_EQ(var("stListaFili"), c.expected) << "written back";
            EXPECT_EQ(text(p, "L_LST_PERI"), "T");
            EXPECT_TRUE(errors().empty());
            EXPECT_EQ(ui().busyLog.size(), 0u) << "no busy indicator for the members here";
        });
    }
}

TEST_F(QueryParams, PeriodicityTextIsTheListOnlyWhileListaIsChosen)
{
    withListing([&](TfrmDadosGerRel&) {
        setMonths("01/2032", "01/2032");
        choose("rbtTodosFili");
        choose("rbtListaPeri");
        var("stListaPeri") = "_01_03_";
        EXPECT_EQ(text(reportParams(), "L_LST_PERI"), "_01_03_");
        // The stored list stays as it is; the radio button alone decides whether it is passed.
        choose("rbtTodosPeri");
        EXPECT_EQ(text(reportParams(), "L_LST_PERI"), "T");
    });
}

TEST_F(QueryParams, MonthRangeGivesTheFirstAndLastDays)
{
    struct Case {
        const char* first;
        const char* last;
        Date from;
        Date to;
    };
    // The end day follows the calendar: February gives 29 in 2024 and 28 in 2023, and December
    // must not slip into the next year.
    const Case cases[] = {
        {"03/2024", "05/2024", {2024, 3, 1}, {2024, 5, 31}},
        {"01/2024", "02/2024", {2024, 1, 1}, {2024, 2, 29}},
        {"02/2023", "02/2023", {2023, 2, 1}, {2023, 2, 28}},
        {"12/2031", "12/2031", {2031, 12, 1}, {2031, 12, 31}},
    };
    withListing([&](TfrmDadosGerRel&) {
        choose("rbtTodosFili");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.first);
            setMonths(c.first, c.last);
            const hostfw::db::Params p = reportParams();
            EXPECT_EQ(p.paramByName("P_DTINI").value().toDateTime(), DateTime(c.from));
            EXPECT_EQ(p.paramByName("P_DTFIM").value().toDateTime(), DateTime(c.to));
        }
    });
}

TEST_F(QueryParams, SafetyLimitIsPassedAsAnInteger)
{
    withListing([&](TfrmDadosGerRel&) {
        choose("rbtTodosFili");
        setMonths("01/2032", "01/2032");
        EXPECT_EQ(reportParams().paramByName("P_IN_LIM_SEG").value().toInteger(), 1);
        auto* limit = w<TSpinEdit>("speLimiteSeg");
        focus(limit);
        QTest::keyClick(limit->lineEdit(), Qt::Key_Down);
        const hostfw::db::Params p = reportParams();
        EXPECT_EQ(p.paramByName("P_IN_LIM_SEG").value().toInteger(), 0);
        // A limit of 0 is a real value and must not reach the query as null.
        EXPECT_FALSE(p.paramByName("P_IN_LIM_SEG").value().isNull());
    });
}

TEST_F(QueryParams, TodosUnderAGroupingFetchesTheMembersAfreshOnEveryRun)
{
    withListing([&](TfrmDadosGerRel&) {
        setMonths("01/2032", "01/2032");
        typeGrouping("1");
        choose("rbtTodosFili");
        EXPECT_EQ(text(reportParams(), "L_LST_FILIAL"), "_0003_0004_0010_");
        // Changes the grouping while the screen stays open. The second call finds 0005 in its
        // place by code, so the members cannot come from a list kept since the first.
        h().db().execute("INSERT INTO FILIGRUPFILI (CDGRUPFILI, CDFILIAL) VALUES "
                         "('0000000001', '0005')");
        EXPECT_EQ(text(reportParams(), "L_LST_FILIAL"), "_0003_0004_0005_0010_");
    });
}

TEST_F(QueryParams, AQueryLackingANameEndsWithTheCollectionsError)
{
    withListing([&](TfrmDadosGerRel& f) {
        choose("rbtTodosFili");
        setMonths("01/2032", "01/2032");
        // Built by hand because reportParams() declares all five names.
        hostfw::db::Params p;
        p.add("P_IN_LIM_SEG", hostfw::FieldType::Integer);
        p.add("L_LST_FILIAL");
        p.add("L_LST_PERI");
        p.add("P_DTINI", hostfw::FieldType::DateTime);
        bool cancel = false;
        try {
            f.rpddPadrao.BeforeGetQueryParams(p, cancel);
            ADD_FAILURE() << "no error";
        } catch (const hostfw::Error& e) {
            EXPECT_NE(std::string(e.what()).find("P_DTFIM"), std::string::npos) << e.what();
        }
        // The values set before the missing name was reached stay in the collection; the failure
        // undoes nothing.
        EXPECT_EQ(text(p, "L_LST_FILIAL"), "T");
        EXPECT_EQ(p.paramByName("P_DTINI").value().toDateTime(), DateTime(Date(2032, 1, 1)));
    });
}

} // namespace
} // namespace listingtest
