/*
 * Checks the lists opened by the branch and periodicity buttons of the listing screen: which rows
 * they offer, what ends up in the module variables and what happens when there is nothing to
 * offer. A test changes the database first where it needs to, then opens the screen, queues an
 * answer for the pick list, clicks the button and reads back the recorded dialog. The answer has
 * to be queued before the click, because the click runs the whole dialog. Picks are stored in
 * stListaFili and stListaPeri as codes between underscores.
 */
#include "tests/listing/listing_fixture.h"

#include <QRadioButton>

namespace listingtest {
namespace {

using ::testing::ElementsAre;
using PickLists = ListingTest;

// Keeps one entry per row, an empty string for a row without cells, so that positions here are row
// positions in the table.
std::vector<std::string> firstColumn(const hostfw::ListTable& table)
{
    std::vector<std::string> out;
    for (const auto& row : table.rows)
        out.push_back(row.empty() ? std::string() : row.front());
    return out;
}

TEST_F(PickLists, BranchesWithoutAGroupingAreEveryBranchOfTheOperator)
{
    withListing([&](TfrmDadosGerRel&) {
        answerPickMany({"0001", "0003", "0010"});
        // Forgets what opening the screen may have logged, so the single entry expected below
        // belongs to this click.
        ui().busyLog.clear();
        click("sbtFili");
        const auto picks = shownOf("pickMany");
        ASSERT_EQ(picks.size(), 1u);
        EXPECT_EQ(picks[0].text, "Filial");
        EXPECT_EQ(picks[0].table.rows.size(), 12u);
        ASSERT_EQ(picks[0].table.columns.size(), 2u) << "the marker column is the check";
        EXPECT_EQ(picks[0].table.columns[0].title, "Código");
        EXPECT_EQ(picks[0].table.columns[1].title, "Nome");
        EXPECT_EQ(var("stListaFili"), "_0001_0003_0010_");
        ASSERT_EQ(ui().busyLog.size(), 1u);
        EXPECT_EQ(ui().busyLog.front().first, 6);
        EXPECT_EQ(ui().busyDepth, 0);
    });
}

TEST_F(PickLists, TheRescindedBranchIsMarkedInTheBranchList)
{
    withListing([&](TfrmDadosGerRel&) {
        answerPickMany({});
        click("sbtFili");
        const auto picks = shownOf("pickMany");
        ASSERT_EQ(picks.size(), 1u);
        const hostfw::ListTable& table = picks[0].table;
        // Notes run parallel to the rows; the size check has to be fatal because the loop indexes
        // both with r.
        ASSERT_EQ(table.notes.size(), table.rows.size());
        for (size_t r = 0; r < table.rows.size(); ++r) {
            SCOPED_TRACE(table.rows[r][0]);
            const bool rescinded = table.rows[r][0] == "0012";
            // Comparing with the flag tests both directions: 0012 must carry the suffix and the
            // other rows must not.
            EXPECT_EQ(table.rows[r][1].ends_with(" (rescindida)"), rescinded);
            EXPECT_EQ(table.notes[r], rescinded ? "Filial com contrato rescindido." : "");
        }
    });
}

TEST_F(PickLists, BranchesUnderAGroupingAreItsMembersOnly)
{
    withListing([&](TfrmDadosGerRel&) {
        typeGrouping("1");
        answerPickMany({"0004"});
        click("sbtFili");
        const auto picks = shownOf("pickMany");
        ASSERT_EQ(picks.size(), 1u);
        EXPECT_EQ(picks[0].text, "Filial");
        EXPECT_THAT(firstColumn(picks[0].table), ElementsAre("0003", "0004", "0010"));
        EXPECT_EQ(var("stListaFili"), "_0004_");
    });
}

TEST_F(PickLists, AGroupingWithoutMembersForTheOperatorOffersNoList)
{
    h().db().execute("INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('0000000009', "
                     "'Sem filiais')");
    withListing([&](TfrmDadosGerRel&) {
        typeGrouping("9");
        // A value set beforehand shows that a refused list leaves the earlier pick alone instead
        // of emptying it.
        var("stListaFili") = "_0001_";
        click("sbtFili");
        EXPECT_THAT(errors(),
                    ElementsAre("Não há filial cadastrada para o agrupamento selecionado."));
        EXPECT_TRUE(shownOf("pickMany").empty());
        EXPECT_EQ(var("stListaFili"), "_0001_");
        EXPECT_EQ(ui().busyDepth, 0);
    });
}

TEST_F(PickLists, AnOperatorWithoutBranchesOffersNoList)
{
    h().db().execute("UPDATE PARAMGERAL SET IDRESTRFILIOPER = 'S'");
    h().db().execute("DELETE FROM FILIOPER WHERE CDOPERADOR = 'DEMO'");
    withListing([&](TfrmDadosGerRel&) {
        click("sbtFili");
        EXPECT_THAT(errors(), ElementsAre("Não há filial cadastrada."));
        EXPECT_TRUE(shownOf("pickMany").empty());
        EXPECT_EQ(var("stListaFili"), "");
        EXPECT_EQ(ui().busyDepth, 0);
    });
}

TEST_F(PickLists, PeriodicitiesAreEveryPeriodicityByCode)
{
    withListing([&](TfrmDadosGerRel&) {
        // The periodicity button is enabled only while Lista is chosen, so this has to come before
        // the click.
        choose("rbtListaPeri");
        answerPickMany({"01", "04"});
        ui().busyLog.clear();
        click("sbtPeri");
        const auto picks = shownOf("pickMany");
        ASSERT_EQ(picks.size(), 1u);
        EXPECT_EQ(picks[0].text, "Periodicidade de Entrega");
        EXPECT_THAT(firstColumn(picks[0].table),
                    ElementsAre("01", "02", "03", "04", "05", "06", "07"));
        EXPECT_EQ(var("stListaPeri"), "_01_04_");
        EXPECT_TRUE(ui().busyLog.empty()) << "no busy indicator for the local query";
        // The pick list starts with the codes chosen before marked.
        answerPickMany({"02"});
        click("sbtPeri");
        // Marks are row indexes: the stored _01_04_ gives rows 0 and 3 of the seven. The new
        // answer then replaces the old pick rather than adding to it.
        EXPECT_THAT(shownOf("pickMany").back().marked, ElementsAre(0, 3));
        EXPECT_EQ(var("stListaPeri"), "_02_");
    });
}

TEST_F(PickLists, AnEmptyPeriodicityTableOffersNoList)
{
    h().db().execute("DELETE FROM CALECOMP");
    h().db().execute("DELETE FROM DIASENTR");
    h().db().execute("DELETE FROM PERIENTR");
    withListing([&](TfrmDadosGerRel&) {
        choose("rbtListaPeri");
        var("stListaPeri") = "_01_";
        click("sbtPeri");
        EXPECT_THAT(errors(), ElementsAre("Não há periodicidade cadastrada."));
        EXPECT_TRUE(shownOf("pickMany").empty());
        EXPECT_EQ(var("stListaPeri"), "_01_");
    });
}

} // namespace
} // namespace listingtest
