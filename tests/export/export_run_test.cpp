/*
 * Runs the export screen from its fields to the server calls, and checks what the buyer is told,
 * which calls go out and which days the destinations end up with. Each body runs inside runExport,
 * fills the fields, prepares the answers for the dialogs and only then clicks sbtImportExport,
 * since the dialogs come up during that click. A full run asks for GetPrevExporta, shows the
 * preview, asks the confirmation, then makes the GetVerifica and SetExporta calls and shows the
 * success message. What ui() and relay() record adds up, so tests clear both right before the
 * action they measure.
 */
#include "tests/export/export_fixture.h"

#include "platform/ui/busy_animation.h"
#include "platform/ui/tdate_edit_plus.h"
#include "platform/ui/tmask_edit.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

using hostfw::BusyAnimation;

namespace cmptest {
namespace {

using ExportRun = ExportScreenTest;
using ::testing::ElementsAre;
using nlohmann::json;

// Compared whole with the alert's text, so the line break at its end is part of what must match.
const std::string kConfirm = "Este processo irá exportar o calendário para todas as filiais e "
                             "periodicidades selecionadas. Deseja continuar?\r\n";

// What the screen showed while each call was on its way.
struct AnimationSeen {
    // The defaults read as hidden and still, which is also what m_seen gives for a method that was
    // never called. A test that expects false here must therefore also check that the call was
    // made.
    bool visible = false;
    bool active = false;
    // Neither of the positions the tests expect (21 while exporting, 157 at rest), so a call that
    // was not recorded cannot pass for one that was.
    int top = -1;
};

// A class of its own because it needs a member and a helper; ExportRun above is only another name
// for the shared fixture.
class ExportRunTest : public ExportScreenTest {
protected:
    // Records, for each call, the animation panel as the call found it.
    void watchAnimation()
    {
        // Set before runExport, so it also meets the call made while the calendar screen opens the
        // export. It holds this fixture's address and must not outlive it.
        relay().onCall = [this](const CallRelay::Call& call) {
            if (!form())
                return; // the calendar screen's own call, before the export screen
            AnimationSeen s;
            s.visible = w<QFrame>("panAnimacao")->isVisible();
            s.active = w<BusyAnimation>("amnTempo")->active();
            s.top = w<QFrame>("panAnimacao")->y();
            // A later call of the same method overwrites the earlier one, so in a test that
            // exports twice each round reads its own values.
            m_seen[call.method] = s;
        };
    }
    std::map<std::string, AnimationSeen> m_seen;
};

// Each case leaves one step unfulfilled and expects a single message. With both months empty only
// the initial one is reported, which shows that the checks stop at the first failure.
TEST_F(ExportRun, EachCheckInItsOrderWithItsFocus)
{
    // The three flags say how far the form is filled in before the click; the last two fields are
    // what the click must answer with.
    struct Case {
        const char* name;
        QString first, last;
        bool chooseDestination, choosePeriodicity, emptyOrigin;
        const char* message;
        const char* focus; // nullptr: the focus stays where it was
    };
    // The fifth case chooses all destinations and still expects the destination message: emptying
    // the origin afterwards drops that choice.
    const Case cases[] = {
        {"both months empty", "", "", true, true, false, "Mês / ano inicial deve ser informado.",
         "depDtIni"},
        {"final month empty", "03/2030", "", true, true, false,
         "Mês / ano final deve ser informado.", "depDtFim"},
        {"initial after final", "04/2030", "03/2030", true, true, false,
         "Mês / ano inicial deve ser menor ou igual ao mês / ano final.", "depDtIni"},
        {"no destination", "01/2030", "03/2030", false, true, false,
         "Filial de destino deve ser informada.", "rbtLista"},
        {"no destination, no origin", "01/2030", "03/2030", true, true, true,
         "Filial de destino deve ser informada.", nullptr},
        {"no periodicity", "01/2030", "01/2030", true, false, false,
         "Periodicidade deve ser informada.", "rbtListaPeri"},
    };
    // One opening serves all the cases, so what a case leaves on the screen reaches the next one;
    // the first lines of the loop undo it.
    runExport([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The fifth case leaves the origin empty, and the sixth needs it filled in for its
            // destination choice to hold.
            clearAndType("medCdFilial", "0001");
            // From a neutral choice: selecting a selected button runs nothing.
            click("rbtLista");
            click("rbtListaPeri");
            // A false flag ends on the list button with no code picked, which counts as nothing
            // chosen.
            click(c.chooseDestination ? "rbtTodas" : "rbtLista");
            click(c.choosePeriodicity ? "rbtTodasPeri" : "rbtListaPeri");
            // Has to come after the destination click: the case is about losing a choice already
            // made.
            if (c.emptyOrigin)
                clearAndType("medCdFilial", "");
            setMonths(c.first, c.last);
            // A field that no check sends the focus to, so a focus that moved can be told from one
            // that stayed.
            focus("medAgrupFilial");
            ui().clear();
            relay().clear();
            click("sbtImportExport");
            EXPECT_THAT(errors(), ElementsAre(c.message));
            EXPECT_EQ(focused(), c.focus ? w(c.focus) : w("medAgrupFilial"));
            // These checks are the screen's own: none of them may cost a call to the server.
            EXPECT_TRUE(relay().calls().empty());
        }
    });
}

// The run needs no mouse: Tab reaches the export button, Enter runs it, and Ctrl+Enter runs
// it from a field without leaving it; both go through the same checks as a click.
TEST_F(ExportRun, RunsFromTheKeyboard)
{
    runExport([&] {
        EXPECT_EQ(focused(), w("medCdFilial")) << "the focus starts at the origin branch";
        setMonths("", "");
        focus("depDtIni");
        // The limit of 20 ends the loop if Tab never gets to the button; the assertion after it
        // then reports the failure.
        for (int i = 0; i < 20 && focused() != w("sbtImportExport"); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QApplication::processEvents();
        }
        ASSERT_EQ(focused(), w("sbtImportExport"));
        ui().clear();
        QTest::keyClick(w("sbtImportExport"), Qt::Key_Return);
        EXPECT_THAT(errors(), ElementsAre("Mês / ano inicial deve ser informado."));
        EXPECT_EQ(focused(), w("depDtIni"));

        // A gap other than the first run's: with the initial month filled in, the message must be
        // about the final one, so each key route has its own expected text and focus.
        setMonths("01/2030", "");
        focus("depDtIni");
        ui().clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        EXPECT_THAT(errors(), ElementsAre("Mês / ano final deve ser informado."));
        EXPECT_EQ(focused(), w("depDtFim"));
    });
}

TEST_F(ExportRun, ADeclinedConfirmationChangesNothing)
{
    // Read before the screen opens, to be compared with the days left after both refusals.
    const auto before = serverDays("0002", "01");
    runExport([&] {
        click("rbtTodas");
        click("rbtTodasPeri");
        // The buttons are not clicked again between the two rounds, so the second one also needs
        // the choices to have survived the first.
        for (int answer : {hostfw::alSecondButton, hostfw::alNone}) { // "Não", or closed
            SCOPED_TRACE(answer);
            ui().clear();
            relay().clear();
            // Goes on past the preview; otherwise the confirmation under test would not be asked.
            answerPreview();
            ui().alertAnswers.push_back(answer);
            click("sbtImportExport");
            ASSERT_EQ(ui().shown.size(), 2u); // the preview, then the confirmation
            EXPECT_EQ(ui().shown[0].text, "frmPrevExporta");
            const auto& alert = ui().shown[1];
            EXPECT_EQ(alert.kind, "alert");
            EXPECT_EQ(alert.text, kConfirm);
            EXPECT_EQ(alert.type, hostfw::DialogType::Confirmation);
            EXPECT_THAT(alert.captions, ElementsAre("Sim", "Não"));
            // The preview's call is the only one: GetVerifica and SetExporta wait for a yes.
            ASSERT_EQ(relay().calls().size(), 1u);
            EXPECT_EQ(relay().calls()[0].method, "GetPrevExporta");
            EXPECT_EQ(form()->stListaFiliDest, "T");
            EXPECT_EQ(form()->stListaPeriEntr, "T");
        }
    });
    EXPECT_EQ(serverDays("0002", "01"), before);
}

// The origin has no calendar, so the run ends at the preview's call and GetVerifica is not
// reached.
TEST_F(ExportRunTest, AVerificationWithNoRowsNeverShowsTheAnimation)
{
    watchAnimation();
    runExport([&] {
        click("rbtTodas");
        pickCodes({"02"});
        click("sbtPeriEntr");
        // Typed and not left: used as typed, without the origin check. The code never
        // becomes empty on the way, so the destination choice stays.
        focus("medCdFilial");
        // End puts the cursor after the last digit: 0001 becomes 000, then 0004.
        QTest::keyClick(w("medCdFilial"), Qt::Key_End);
        QTest::keyClick(w("medCdFilial"), Qt::Key_Backspace);
        QTest::keyClicks(w("medCdFilial"), "4");
        EXPECT_EQ(form()->stListaFiliDest, "T");
        ui().clear();
        relay().clear();
        click("sbtImportExport");
        // The preview runs the export and meets the run's own refusal, before any question.
        EXPECT_THAT(errors(),
                    ElementsAre("Não há calendário de compras para os dados informados."));
        const auto calls = relay().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].method, "GetPrevExporta");
        // The month 01/2030 goes out as its first and last day, 2030-01-01 and 2030-01-31. All
        // destinations are an empty list with the flag T, while the one periodicity picked goes as
        // _02_.
        EXPECT_EQ(calls[0].args, json::array({"0004", "_02_", "", "T", "2030-01-01",
                                              "2030-01-31", "", "DEMO"}));
        EXPECT_FALSE(m_seen["GetPrevExporta"].visible);
        // The wait for the preview is told by a busy message instead of the panel, and a depth of
        // zero afterwards shows that it was ended although the call was refused.
        ASSERT_EQ(ui().busyLog.size(), 1u);
        EXPECT_EQ(ui().busyLog[0],
                  std::make_pair(6, std::string("Calculando a prévia da exportação...")));
        EXPECT_EQ(ui().busyDepth, 0);
        EXPECT_FALSE(w<QFrame>("panAnimacao")->isVisible());
        EXPECT_EQ(focused(), w("medCdFilial"));
    });
}

TEST_F(ExportRunTest, AllBranchesSendAnEmptyListAndTheFlagT)
{
    watchAnimation();
    runExport([&] {
        // The final month counts to its end: 12/2030 becomes 2030-12-31 in the calls below.
        setMonths("01/2030", "12/2030");
        click("rbtTodas");
        click("rbtTodasPeri");
        for (int run = 0; run < 2; ++run) { // the same export can be repeated at once
            SCOPED_TRACE(run);
            ui().clear();
            relay().clear();
            answerPreview();
            ui().alertAnswers.push_back(hostfw::alFirstButton);
            click("sbtImportExport");
            EXPECT_TRUE(errors().empty());
            const auto verify = relay().calls("GetVerifica");
            ASSERT_EQ(verify.size(), 1u);
            // The verification concerns the origin only: its arguments are the branch, the
            // periodicities and the window, with no destination.
            EXPECT_EQ(verify[0].args, json::array({"0001", "T", "2030-01-01", "2030-12-31"}));
            const auto exported = relay().calls("SetExporta");
            ASSERT_EQ(exported.size(), 1u);
            EXPECT_EQ(exported[0].args, json::array({"0001", "T", "", "T", "2030-01-01",
                                                     "2030-12-31", "", "DEMO"}));
            EXPECT_TRUE(exported[0].answer.value("ok", false));
            EXPECT_TRUE(m_seen["SetExporta"].visible);
            EXPECT_TRUE(m_seen["SetExporta"].active);
            // The panel moves up to 21 for the export and must be back at 157 afterwards, in the
            // second round too.
            EXPECT_EQ(m_seen["SetExporta"].top, 21);
            EXPECT_FALSE(m_seen["GetVerifica"].visible);
            EXPECT_FALSE(w<QFrame>("panAnimacao")->isVisible());
            EXPECT_FALSE(w<BusyAnimation>("amnTempo")->active());
            EXPECT_EQ(w<QFrame>("panAnimacao")->y(), 157);
            ASSERT_EQ(ui().shown.size(), 3u); // preview, confirmation, success
            EXPECT_EQ(ui().shown[2].kind, "message");
            EXPECT_EQ(ui().shown[2].text, "A exportação foi realizada com sucesso.");
            EXPECT_EQ(ui().shown[2].type, hostfw::DialogType::Information);
            EXPECT_EQ(ui().shown[2].buttons, hostfw::mbOK);
            EXPECT_EQ(form()->stListaFiliDest, "T");
            EXPECT_EQ(form()->stListaPeriEntr, "T");
        }
    });
    // 0011 was not picked by code, so it can have received the days only through the flag.
    EXPECT_EQ(serverDays("0011", "01"), serverDays("0001", "01"));
}

TEST_F(ExportRun, AChosenListIsSentUnchangedWithABlankFlag)
{
    runExport([&] {
        pickCodes({"0002", "0003"});
        click("sbtFilialDest");
        pickCodes({"01"});
        click("sbtPeriEntr");
        relay().clear();
        answerPreview();
        ui().alertAnswers.push_back(hostfw::alFirstButton);
        click("sbtImportExport");
        EXPECT_TRUE(errors().empty());
        const auto exported = relay().calls("SetExporta");
        ASSERT_EQ(exported.size(), 1u);
        // Each code is closed by an underscore and the list opens with one: 0002 and 0003 give
        // _0002_0003_. The flag beside it is one space, not an empty text.
        EXPECT_EQ(exported[0].args, json::array({"0001", "_01_", "_0002_0003_", " ",
                                                 "2030-01-01", "2030-01-31", "", "DEMO"}));
    });
}

TEST_F(ExportRun, TheGroupingCodeGoesWithAllBranches)
{
    runExport([&] {
        clearAndType("medAgrupFilial", "1");
        // Leaves the grouping field before the destinations are chosen. The 1 typed there goes out
        // filled with zeros to ten digits.
        focus("depDtIni");
        click("rbtTodas");
        click("rbtTodasPeri");
        relay().clear();
        answerPreview();
        ui().alertAnswers.push_back(hostfw::alFirstButton);
        click("sbtImportExport");
        EXPECT_TRUE(errors().empty());
        const auto exported = relay().calls("SetExporta");
        ASSERT_EQ(exported.size(), 1u);
        EXPECT_EQ(exported[0].args[2], "");
        EXPECT_EQ(exported[0].args[3], "T");
        EXPECT_EQ(exported[0].args[6], "0000000001");
    });
    // Only the grouping's members received the calendar.
    const std::vector<std::string> january{"2030-01-07", "2030-01-14"};
    // The flag is T here as well, yet 0002 stays empty: the grouping narrows what all branches
    // means.
    EXPECT_EQ(serverDays("0003", "01"), january);
    EXPECT_EQ(serverDays("0010", "01"), january);
    EXPECT_TRUE(serverDays("0002", "01").empty());
}

TEST_F(ExportRunTest, AFailedExportLeavesTheScreenUsableAndTheAnimationHidden)
{
    watchAnimation();
    runExport([&] {
        pickCodes({"0012"}); // rescinded: the server refuses the whole export
        click("sbtFilialDest");
        click("rbtTodasPeri");
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            ui().clear();
            relay().clear();
            // The preview names the refusal and only lets the buyer close it.
            bool seen = false;
            // The checks sit in a callback that runs only if the preview opens; without seen, a
            // preview that never came would go unnoticed.
            answerPreview(true, [&](hostfw::GridDialog& preview) {
                seen = true;
                EXPECT_EQ(preview.findChild<QWidget*>("sbtContinuar"), nullptr);
                const auto* grid = preview.grid()->model();
                // A failed assertion leaves only this callback, not the test, but it protects the
                // cell reads below it.
                ASSERT_EQ(grid->rowCount(), 1);
                EXPECT_EQ(grid->index(0, 0).data().toString(), "0012");
                EXPECT_EQ(grid->index(0, 4).data().toString(), "Recusada");
                EXPECT_EQ(grid->index(0, 9).data().toString(),
                          "Filial 0012 com contrato rescindido.");
            });
            click("sbtImportExport");
            EXPECT_TRUE(seen);
            EXPECT_TRUE(errors().empty());
            EXPECT_TRUE(relay().calls("SetExporta").empty());
            ASSERT_EQ(ui().shown.size(), 1u) << "no confirmation after a refused preview";
            EXPECT_FALSE(w<QFrame>("panAnimacao")->isVisible());
            EXPECT_FALSE(w<BusyAnimation>("amnTempo")->active());
            EXPECT_EQ(w<QFrame>("panAnimacao")->y(), 157);
            EXPECT_TRUE(form()->isVisible());
            // The list is kept after the refusal, and the second round relies on it, since it
            // picks nothing again.
            EXPECT_EQ(form()->stListaFiliDest, "_0012_");
        }
    });
}

// A slow export: while it waits the clip moves, and a click on the export button, keys on
// the origin code and a close of the screen reach nothing, then or later; the export ends
// as usual.
TEST_F(ExportRunTest, DuringASlowExportTheClipMovesAndTheScreenTakesNoInput)
{
    // Stretches the export to at least 600 ms, room for about 15 ticks of the 40 ms probe.
    relay().onCall = [](const CallRelay::Call& call) {
        if (call.method == "SetExporta")
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
    };
    runExport([&] {
        click("rbtTodas");
        click("rbtTodasPeri");
        ui().clear();
        relay().clear();
        answerPreview();
        ui().alertAnswers.push_back(hostfw::alFirstButton);
        std::vector<int> frames;
        bool poked = false;
        QTimer probe;
        probe.setInterval(40);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // The probe also ticks while the preview and the confirmation are open; only the wait
            // for the export counts.
            if (!w<QFrame>("panAnimacao")->isVisible())
                return;
            frames.push_back(w<BusyAnimation>("amnTempo")->currentFrame());
            if (poked)
                return;
            // Set before the input is sent, so a tick that comes in meanwhile does not send it
            // twice.
            poked = true;
            QTest::mouseClick(w("sbtImportExport"), Qt::LeftButton);
            // Posted, so it waits in the queue and could still arrive after the export, while the
            // Backspace below is delivered at once. Qt owns the posted event and deletes it.
            QCoreApplication::postEvent(
                w("medCdFilial"), new QKeyEvent(QEvent::KeyPress, Qt::Key_X, {}, "X"));
            QTest::keyClick(w("medCdFilial"), Qt::Key_Backspace);
            form()->close();
        });
        probe.start();
        click("sbtImportExport");
        probe.stop();

        EXPECT_TRUE(poked);
        int changes = 0;
        for (size_t i = 1; i < frames.size(); ++i)
            changes += frames[i] != frames[i - 1] ? 1 : 0;
        // Counts neighbours that differ: frames 3, 3, 4, 5 would give 2. The low limit leaves room
        // for a slow machine.
        EXPECT_GE(changes, 2);
        EXPECT_TRUE(errors().empty());
        EXPECT_EQ(relay().calls("GetVerifica").size(), 1u);
        EXPECT_EQ(relay().calls("SetExporta").size(), 1u);
        ASSERT_EQ(ui().shown.size(), 3u); // the preview, one confirmation, one success message
        EXPECT_EQ(ui().shown[2].text, "A exportação foi realizada com sucesso.");
        // Neither the X nor the Backspace got through.
        EXPECT_EQ(w<QLineEdit>("medCdFilial")->text(), "0001");
        EXPECT_TRUE(form()->isVisible());
        EXPECT_FALSE(w<QFrame>("panAnimacao")->isVisible());
    });
}

// The window runs from January to March, so the 8th of January, the 19th of February and the 25th
// of March lie inside it and the 1st of April outside.
TEST_F(ExportRun, TheDestinationsWindowBecomesTheOrigins)
{
    // 0002 had days of its own: inside the window they go, after it they stay.
    addDays("0002", "01", {"2030-01-08", "2030-02-19", "2030-04-01"});
    addDays("0002", "02", {"2030-03-25"});
    runExport([&] {
        setMonths("01/2030", "03/2030");
        pickCodes({"0002", "0003"});
        click("sbtFilialDest");
        click("rbtTodasPeri");
        answerPreview();
        ui().alertAnswers.push_back(hostfw::alFirstButton);
        click("sbtImportExport");
        EXPECT_TRUE(errors().empty());
    });
    const std::vector<std::string> origin01 = serverDays("0001", "01");
    const std::vector<std::string> origin02 = serverDays("0001", "02");
    std::vector<std::string> expected01 = origin01;
    // Appended at the end, which holds only while serverDays lists by date and the origin has no
    // day after March.
    expected01.push_back("2030-04-01");
    EXPECT_EQ(serverDays("0002", "01"), expected01);
    EXPECT_EQ(serverDays("0002", "02"), origin02);
    EXPECT_EQ(serverDays("0003", "01"), origin01);
    EXPECT_EQ(serverDays("0003", "02"), origin02);
    EXPECT_TRUE(serverDays("0004", "02").empty()) << "not a destination";
}

} // namespace
} // namespace cmptest
