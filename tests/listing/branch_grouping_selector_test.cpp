/*
 * Checks the branch grouping field of the listing screen, its lookup button and the name shown
 * beside it. Each test opens the listing through withListing and works inside the callback, while
 * the screen is up. Leaving the field fetches the groupings and fills in the name, and editing the
 * code empties the list of chosen branches in stListaFili. Entries in busyLog serve as the count
 * of server calls.
 */
#include "tests/listing/listing_fixture.h"

#include "platform/ui/tmask_edit.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using hostfw::TMaskEdit;

namespace listingtest {
namespace {

using ::testing::ElementsAre;
using Grouping = ListingTest;

QString name(ListingTest& t)
{
    return t.w<QLineEdit>("edtAgrupFilial")->text();
}

TEST_F(Grouping, LeavingABlankCodeCallsNothing)
{
    withListing([&](TfrmDadosGerRel&) {
        // A value set beforehand makes an unwanted reset visible, since an empty list would look
        // the same either way.
        var("stListaFili") = "_0001_";
        focus("medAgrupFilial");
        // Emptied after entering the field, so the log holds only what leaving it causes.
        ui().busyLog.clear();
        focus("rbtListaFili");
        EXPECT_TRUE(ui().busyLog.empty()) << "no server call";
        EXPECT_TRUE(errors().empty());
        EXPECT_EQ(focusedName(), QStringLiteral("rbtListaFili"));
        EXPECT_EQ(var("stListaFili"), "_0001_");
    });
}

TEST_F(Grouping, AShortCodeIsNormalisedAndNamed)
{
    withListing([&](TfrmDadosGerRel&) {
        var("stListaFili") = "_0001_";
        ui().busyLog.clear();
        typeGrouping("2");
        // Leaving the field pads the code with zeros to ten digits: "2" becomes "0000000002".
        EXPECT_EQ(w<TMaskEdit>("medAgrupFilial")->text(), QStringLiteral("0000000002"));
        EXPECT_EQ(name(*this), QStringLiteral("Região Sudeste"));
        EXPECT_EQ(var("stListaFili"), "");
        EXPECT_TRUE(errors().empty());
        ASSERT_EQ(ui().busyLog.size(), 1u);
        EXPECT_EQ(ui().busyLog.front().first, 6);
        // A depth of zero means that the busy indicator was taken down again after the call.
        EXPECT_EQ(ui().busyDepth, 0);
    });
}

TEST_F(Grouping, OnlyDigitsCanBeTypedInTheCode)
{
    withListing([&](TfrmDadosGerRel&) {
        // The false keeps the focus in the field, so the code is not padded and the raw input can
        // be checked. The letters are dropped and "3" remains; trimming removes the blanks of the
        // mask.
        typeGrouping("a3b", false);
        EXPECT_EQ(w<TMaskEdit>("medAgrupFilial")->text().trimmed(), QStringLiteral("3"));
    });
}

TEST_F(Grouping, AnUnknownCodeIsRefusedKeepingTheFocusInTheField)
{
    withListing([&](TfrmDadosGerRel&) {
        // A valid code comes first, so that the empty name further down proves the old name was
        // cleared.
        typeGrouping("2");
        ASSERT_EQ(name(*this), QStringLiteral("Região Sudeste"));
        clearShown();
        typeGrouping("99");
        EXPECT_THAT(errors(), ElementsAre("Agrupamento de filial não cadastrado."));
        // typeGrouping moves the focus to another control, so finding it here means the screen
        // brought it back.
        EXPECT_EQ(focusedName(), QStringLiteral("medAgrupFilial"));
        EXPECT_TRUE(name(*this).isEmpty());
        EXPECT_EQ(ui().busyDepth, 0);
    });
}

TEST_F(Grouping, PickingFromTheLookupShowsCodeAndNameAndEmptiesTheBranches)
{
    withListing([&](TfrmDadosGerRel&) {
        var("stListaFili") = "_0001_";
        // The answer counts rows from zero: 2 picks the third row, with the code 0000000003. It
        // must be queued before the click, which opens the lookup.
        ui().pickOneAnswers.push_back(2);
        click("btnAgrupFilial");
        const auto picks = shownOf("pickOne");
        ASSERT_EQ(picks.size(), 1u);
        EXPECT_EQ(picks[0].text, "Agrupamento de Filial");
        ASSERT_EQ(picks[0].table.columns.size(), 2u);
        EXPECT_EQ(picks[0].table.columns[0].title, "Código");
        EXPECT_EQ(picks[0].table.columns[1].title, "Nome");
        ASSERT_EQ(picks[0].table.rows.size(), 4u);
        EXPECT_EQ(w<TMaskEdit>("medAgrupFilial")->text(), QStringLiteral("0000000003"));
        EXPECT_EQ(name(*this), QStringLiteral("Região Nordeste"));
        EXPECT_EQ(var("stListaFili"), "");
        EXPECT_TRUE(errors().empty());
    });
}

TEST_F(Grouping, NoGroupingAtAllGivesTheLookupsEmptyMessage)
{
    // The tables are emptied before the listing opens, so the lookup finds nothing to offer and
    // shows an error in place of the selection.
    h().db().execute("DELETE FROM FILIGRUPFILI");
    h().db().execute("DELETE FROM GRUPFILI");
    withListing([&](TfrmDadosGerRel&) {
        click("btnAgrupFilial");
        EXPECT_THAT(errors(), ElementsAre("Não há agrupamento cadastrado."));
        EXPECT_TRUE(shownOf("pickOne").empty());
    });
}

TEST_F(Grouping, LeavingUneditedFetchesAgainAndKeepsTheBranches)
{
    withListing([&](TfrmDadosGerRel&) {
        typeGrouping("1");
        // Set after typing, because typing the code empties this list.
        var("stListaFili") = "_0003_";
        ui().busyLog.clear();
        focus("medAgrupFilial");
        focus("rbtListaFili");
        // Leaving the field fetches even when the code is unchanged. The branches survive, since
        // only an edit or a new pick empties them.
        EXPECT_EQ(ui().busyLog.size(), 1u) << "the groupings are fetched again";
        EXPECT_EQ(name(*this), QStringLiteral("Região Sul"));
        EXPECT_EQ(var("stListaFili"), "_0003_");
    });
}

TEST_F(Grouping, ChangingTheCodeEmptiesTheBranchesAndTheName)
{
    withListing([&](TfrmDadosGerRel&) {
        typeGrouping("1");
        var("stListaFili") = "_0003_";
        focus("medAgrupFilial");
        // End puts the cursor behind the last digit, so that Backspace really removes one and
        // changes the code.
        QTest::keyClick(w("medAgrupFilial"), Qt::Key_End);
        QTest::keyClick(w("medAgrupFilial"), Qt::Key_Backspace);
        // The focus is still in the field, so the edit itself must empty the list and the name,
        // without waiting for the field to be left.
        EXPECT_EQ(var("stListaFili"), "");
        EXPECT_TRUE(name(*this).isEmpty());
    });
}

} // namespace
} // namespace listingtest
