/*
 * Tests how the package opens the listing screen and what it leaves in its variables. The
 * variables and functions are looked up by name through h(), and the checks on the screen run in
 * callbacks while it is shown. What was shown to the user is recorded and read back with shownOf.
 */
#include "tests/listing/listing_fixture.h"

#include "platform/core/guard.h"

#include <QApplication>
#include <QTest>

namespace listingtest {
namespace {

using Launcher = ListingTest;

TEST_F(Launcher, ThePrintButtonOpensANewListingModallyEachTime)
{
    // This is the address of the package's variable, not a copy of its value, so each later read
    // of *last sees the newest opening.
    auto** last = h().variable<TfrmDadosGerRel*>("frmListCaleComp");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, nullptr) << "none before the first opening";
    ASSERT_TRUE(withListing([&](TfrmDadosGerRel& f) {
        // Marks this instance. The second opening must lack the mark; comparing addresses would
        // not do, since a new screen may reuse freed memory.
        f.setProperty("openedBefore", true);
        EXPECT_EQ(static_cast<QObject*>(*last), &f);
        EXPECT_TRUE(f.isModal() || f.isVisible());
    }));
    const auto modals = shownOf("modal");
    ASSERT_EQ(modals.size(), 1u);
    EXPECT_EQ(modals[0].text, "frmListCaleComp");
    EXPECT_FALSE(QApplication::overrideCursor()) << "the hourglass is gone";

    ASSERT_TRUE(withListing([&](TfrmDadosGerRel& f) {
        EXPECT_FALSE(f.property("openedBefore").isValid()) << "a new screen";
        EXPECT_EQ(static_cast<QObject*>(*last), &f);
    }));
    EXPECT_EQ(shownOf("modal").size(), 2u);
}

TEST_F(Launcher, TheListingOpensWhateverTheHeaderHolds)
{
    // The launch happens with the focus still in the header's branch field, and it must not raise
    // an error.
    h().find("medCdFilial")->setFocus();
    ASSERT_TRUE(withListing([&](TfrmDadosGerRel&) { EXPECT_TRUE(errors().empty()); }));
}

// The package, not the calendar screen, holds the server connection: the listing's launcher
// makes screens that reach the server whether or not a calendar screen is open.
TEST_F(Launcher, TheListingCallsTheServerThroughThePackagesConnection)
{
    h().closeAll();
    ASSERT_EQ(h().find("sbtImprimir"), nullptr) << "no calendar screen left";
    // The look-up by name carries no type, so the cast must match the real signature, a function
    // without arguments or result.
    auto launch = reinterpret_cast<void (*)()>(h().variable<void>("CriaListCaleComp"));
    ASSERT_NE(launch, nullptr);
    bool ran = false;
    // Queued before the launch, because the launch does not return until the modal screen is done.
    // An ASSERT in here leaves only the lambda, so ran tells the test whether the script got past
    // the type check.
    ui().modalScripts.push_back([&](hostfw::ModalForm& modal) {
        auto* screen = dynamic_cast<TfrmDadosGerRel*>(&modal);
        ASSERT_NE(screen, nullptr);
        ran = true;
        // The answer has to be waiting before the click that opens the choice.
        answerPickMany({"0002"});
        QWidget* pick = screen->findChild<QWidget*>(QStringLiteral("sbtFili"));
        ASSERT_NE(pick, nullptr);
        QTest::mouseClick(pick, Qt::LeftButton, {}, pick->rect().center());
        QApplication::processEvents();
    });
    hostfw::runGuarded(launch);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(errors().empty()) << errors().front();
    const auto picks = shownOf("pickMany");
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].table.rows.size(), 12u) << "the operator's branches, from GetFilial";
    // Each chosen code is stored between underscores, so choosing 0002 gives "_0002_".
    EXPECT_EQ(var("stListaFili"), "_0002_");
}

TEST_F(Launcher, UnloadingEmptiesTheListsAndTheLauncher)
{
    // Both lists are filled first, since empty ones would pass the checks below even if Finalize
    // did nothing.
    var("stListaFili") = "_0001_";
    var("stListaPeri") = "_01_";
    auto finalize = reinterpret_cast<void (*)()>(h().variable<void>("Finalize"));
    auto initialize = reinterpret_cast<void (*)()>(h().variable<void>("Initialize"));
    ASSERT_TRUE(finalize && initialize);
    withListing([](TfrmDadosGerRel&) {});
    // The screens are closed before Finalize runs, so none is left using the package's state.
    h().closeAll();
    finalize();
    EXPECT_EQ(var("stListaFili"), "");
    EXPECT_EQ(var("stListaPeri"), "");
    EXPECT_EQ(*h().variable<TfrmDadosGerRel*>("frmListCaleComp"), nullptr);
    initialize(); // the harness unloads the package once more at the end
}

} // namespace
} // namespace listingtest
