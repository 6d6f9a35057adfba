/*
 * Drives the listing screen through its controls: the state it opens in, the tab order, the checks
 * that guard the outputs, the radio buttons and the life of the picks. Dialogs are replaced by
 * callbacks or queued answers, so that a test can count them without a user. Picks live in module
 * variables outside the form. They survive closing and are emptied when the next screen opens,
 * which is why tests set them inside withListing() unless that emptying is the subject.
 */
#include "tests/listing/listing_fixture.h"

#include "platform/ui/tdate_edit_plus.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tspin_edit.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

using hostfw::TDateEditPlus;
using hostfw::TMaskEdit;
using hostfw::TSpinEdit;

namespace listingtest {
namespace {

using ::testing::ElementsAre;
using Screen = ListingTest;

TEST_F(Screen, OpensWithItsSettingsAndNothingChosen)
{
    // Set before the screen opens, so that the empty values read below prove that opening cleared
    // them.
    var("stListaFili") = "_0001_";
    var("stListaPeri") = "_01_";
    // The outer assertion fails when the body did not run, since the checks inside it would then
    // be skipped in silence.
    ASSERT_TRUE(withListing([&](TfrmDadosGerRel& f) {
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Calendário de Compras"));
        EXPECT_EQ(f.lblCodTela->text(), QStringLiteral("CMP01101"));
        EXPECT_EQ(f.lblCodRel->text(), QStringLiteral("CMP011"));
        EXPECT_EQ(f.helpContext(), 10401101);
        EXPECT_FALSE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
        // The mask keeps ten positions, so an empty grouping reads as ten blanks and not as an
        // empty string.
        EXPECT_EQ(w<TMaskEdit>("medAgrupFilial")->text(), QString(10, ' '));
        EXPECT_TRUE(w<QLineEdit>("edtAgrupFilial")->text().isEmpty());
        EXPECT_FALSE(w<QLineEdit>("edtAgrupFilial")->isEnabled());
        EXPECT_TRUE(w<QRadioButton>("rbtListaFili")->isChecked());
        EXPECT_FALSE(w<QRadioButton>("rbtTodosFili")->isChecked());
        EXPECT_TRUE(w("sbtFili")->isEnabled());
        EXPECT_TRUE(w<QRadioButton>("rbtTodosPeri")->isChecked());
        EXPECT_FALSE(w("sbtPeri")->isEnabled());
        EXPECT_TRUE(w<TDateEditPlus>("depIni")->text().isEmpty());
        EXPECT_TRUE(w<TDateEditPlus>("depFim")->text().isEmpty());
        EXPECT_EQ(w<TSpinEdit>("speLimiteSeg")->value(), 1);
        EXPECT_EQ(w<QToolButton>("sbtFili")->toolTip(), QStringLiteral("Pesquisar"));
        // The first activation emptied the lists.
        EXPECT_EQ(var("stListaFili"), "");
        EXPECT_EQ(var("stListaPeri"), "");
        EXPECT_FALSE(primVez());
        EXPECT_THAT(f.msgPadrao.keys(),
                    ElementsAre("Arq_Rel_Err", "NovoCaption", "NovoPrompt", "FILIAL", "PERI",
                                "DT_INI_INV", "DT_FIM_INV", "DT_INIFIM", "LST_PERI_EMPTY",
                                "LST_FILI_EMPTY", "LIMIT_SEG_INV", "P_N_CAD", "F_Cad",
                                "AgrupFili_NCAD", "F_Cad_Grup"));
        EXPECT_EQ(f.cbbReportNames->count(), 2);
    }));
}

TEST_F(Screen, TabOrderRunsThroughTheSelectionsToTheReportList)
{
    withListing([&](TfrmDadosGerRel& f) {
        // Each radio group is entered at its chosen button.
        // The focus starts at the grouping; after the month box come the outputs, and round
        // again.
        const char* order[] = {"medAgrupFilial", "rbtListaFili",  "rbtTodosPeri",
                               "depIni",         "depFim",        "speLimiteSeg",
                               "cbbReportNames", "sbtPreview",    "sbtPrint",
                               "sbtSalvarPdf",   "sbtSalvarXlsx", "sbtSalvarCsv",
                               "sbtSalvarComo",  "medAgrupFilial"};
        // Each pass checks the focus before sending Tab, so the first name tests where the focus
        // starts and the repeated last one tests that it comes round again.
        for (const char* name : order) {
            SCOPED_TRACE(name);
            EXPECT_EQ(focusedName(), QString::fromUtf8(name));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QApplication::processEvents();
        }
        (void)f;
    });
}

// An output run from the keyboard goes through the screen's checks like a click.
TEST_F(Screen, OutputsRunFromTheKeyboardThroughTheChecks)
{
    withListing([&](TfrmDadosGerRel&) {
        const struct {
            const char* how;
            const char* focus;
            QKeyCombination key;
        } cases[] = {
            {"Enter on Visualizar", "sbtPreview", Qt::Key_Return},
            {"Enter on Imprimir", "sbtPrint", Qt::Key_Return},
            {"Ctrl+P", "depIni", Qt::CTRL | Qt::Key_P},
        };
        // No branch is picked, so each key must end at the first check; a key that bypassed the
        // checks would start an output instead.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.how);
            clearShown();
            focus(c.focus);
            // The key goes to whatever has the focus; Ctrl+P is sent from a month editor to show
            // that it works away from the buttons.
            QTest::keyClick(QApplication::focusWidget(), c.key.key(), c.key.keyboardModifiers());
            QApplication::processEvents();
            EXPECT_THAT(errors(), ElementsAre("Filial deve ser informada."));
            EXPECT_EQ(focusedName(), QStringLiteral("rbtListaFili"));
        }
    });
}

// The checks of every output, in order: each state fails at exactly one check, whose text is
// the only message and whose control gets the focus.
TEST_F(Screen, OutputChecksRunInOrderWithTheirFocusOnEveryOutput)
{
    struct Step {
        const char* name;
        std::function<void(ListingTest&)> arrange;
        const char* error;
        const char* focus;
    };
    // The steps build on each other. The branch set in the second one stays for the rest, and so
    // does the periodicity set in the third, so each step gets past the checks already met;
    // reordering them would change which check fails.
    const std::vector<Step> steps = {
        {"no branch picked", [](ListingTest&) {}, "Filial deve ser informada.", "rbtListaFili"},
        {"no periodicity picked",
         [](ListingTest& t) {
             t.var("stListaFili") = "_0001_";
             t.choose("rbtListaPeri");
         },
         "Periodicidade deve ser informada.", "rbtListaPeri"},
        {"both months empty", [](ListingTest& t) { t.var("stListaPeri") = "_01_"; },
         "Mês inicial deve ser informado.", "depIni"},
        {"initial month impossible",
         [](ListingTest& t) { t.setMonths("13/2032", ""); }, "'13/2032' não é um mês válido.",
         "depIni"},
        {"final month half typed", [](ListingTest& t) { t.setMonths("03/2032", "04/20"); },
         "'04/20' não é um mês válido.", "depFim"},
        {"final month empty", [](ListingTest& t) { t.setMonths("03/2032", ""); },
         "Mês final deve ser informado.", "depFim"},
        {"final before initial", [](ListingTest& t) { t.setMonths("03/2032", "02/2032"); },
         "Mês inicial deve ser menor ou igual ao mês final.", "depIni"},
    };
    for (const char* button : {"sbtPreview", "sbtPrint", "sbtSalvarComo", "sbtSalvarPdf",
                               "sbtSalvarXlsx", "sbtSalvarCsv"}) {
        SCOPED_TRACE(button);
        // A new screen for each button empties the lists, which puts the first step back to having
        // no branch.
        withListing([&](TfrmDadosGerRel& f) {
            int dialogs = 0;
            // Counts the dialog and turns it down, so an output that passes the checks stops
            // there.
            f.rpddPadrao.execDialog = [&](QDialog&) {
                ++dialogs;
                return int(QDialog::Rejected);
            };
            int pdfAsks = 0;
            f.askPdfPath = [&](QWidget*, const QString&) -> std::optional<QString> {
                ++pdfAsks;
                return std::nullopt;
            };
            for (const Step& s : steps) {
                SCOPED_TRACE(s.name);
                s.arrange(*this);
                // Moves the focus to a control no step expects, so that finding it on s.focus
                // shows that the check put it there.
                focus("speLimiteSeg");
                clearShown();
                click(button);
                EXPECT_THAT(errors(), ElementsAre(s.error));
                EXPECT_EQ(focusedName(), QString::fromUtf8(s.focus));
            }
            EXPECT_EQ(dialogs + pdfAsks, 0) << "no output before the checks pass";
            // The same month in both editors and a limit of 0 pass: the output starts.
            setMonths("02/2032", "02/2032");
            auto* limit = w<TSpinEdit>("speLimiteSeg");
            focus(limit);
            QTest::keyClick(limit->lineEdit(), Qt::Key_Down);
            EXPECT_EQ(limit->value(), 0);
            clearShown();
            // Both kinds of answer are queued because the button decides which one is asked for;
            // an empty answer cancels.
            ui().promptAnswers.push_back(std::nullopt); // save-as asks a title
            ui().savePathAnswers.push_back(std::nullopt); // the spreadsheets ask a file
            click(button);
            EXPECT_TRUE(errors().empty()) << errors().front();
            // Adds up the four ways an output can ask; exactly one must have been used, once.
            const bool asked = dialogs + pdfAsks + int(shownOf("prompt").size())
                                   + int(shownOf("savePath").size())
                               == 1;
            EXPECT_TRUE(asked) << "the base form's output ran once";
            // An answer that was not used would otherwise be taken by the next button's dialog.
            ui().promptAnswers.clear();
            ui().savePathAnswers.clear();
        });
    }
}

TEST_F(Screen, BranchesSwitchDiscardsThePickAndPeriodicitiesSwitchKeepsIt)
{
    withListing([&](TfrmDadosGerRel&) {
        var("stListaFili") = "_0001_0002_";
        choose("rbtTodosFili");
        EXPECT_FALSE(w("sbtFili")->isEnabled());
        EXPECT_EQ(var("stListaFili"), "");
        var("stListaFili") = "_0003_";
        choose("rbtListaFili");
        EXPECT_TRUE(w("sbtFili")->isEnabled());
        EXPECT_EQ(var("stListaFili"), "");

        choose("rbtListaPeri");
        EXPECT_TRUE(w("sbtPeri")->isEnabled());
        var("stListaPeri") = "_01_02_";
        choose("rbtTodosPeri");
        EXPECT_FALSE(w("sbtPeri")->isEnabled());
        choose("rbtListaPeri");
        EXPECT_EQ(var("stListaPeri"), "_01_02_");
    });
}

TEST_F(Screen, BothTodosAndMonthsGivenPassTheChecks)
{
    withListing([&](TfrmDadosGerRel& f) {
        int dialogs = 0;
        f.rpddPadrao.execDialog = [&](QDialog&) {
            ++dialogs;
            return int(QDialog::Rejected);
        };
        choose("rbtTodosFili");
        setMonths("01/2032", "03/2032");
        click("sbtPreview");
        EXPECT_TRUE(errors().empty());
        EXPECT_EQ(dialogs, 1);
    });
}

TEST_F(Screen, SafetyLimitStepsBetween0And99AndCannotBeTyped)
{
    withListing([&](TfrmDadosGerRel&) {
        auto* limit = w<TSpinEdit>("speLimiteSeg");
        focus(limit);
        // Typing and erasing are both tried; the text has to stay at the opening value of 1.
        QTest::keyClicks(limit->lineEdit(), QStringLiteral("5"));
        QTest::keyClick(limit->lineEdit(), Qt::Key_Backspace);
        QTest::keyClick(limit->lineEdit(), Qt::Key_Delete);
        EXPECT_EQ(limit->text(), QStringLiteral("1"));
        // The first step goes from 1 to 0 and the second has to stay there.
        QTest::keyClick(limit->lineEdit(), Qt::Key_Down);
        QTest::keyClick(limit->lineEdit(), Qt::Key_Down);
        EXPECT_EQ(limit->value(), 0);
        // 120 steps from 0 go well past the limit, so the value must stop at 99 and not wrap.
        for (int i = 0; i < 120; ++i)
            QTest::keyClick(limit->lineEdit(), Qt::Key_Up);
        EXPECT_EQ(limit->value(), 99);
        QTest::mouseClick(limit->upButton(), Qt::LeftButton);
        EXPECT_EQ(limit->value(), 99);
    });
}

TEST_F(Screen, F9OnTheListaButtonsOpensTheirPickLists)
{
    withListing([&](TfrmDadosGerRel&) {
        answerPickMany({"0002"});
        key("rbtListaFili", Qt::Key_F9);
        answerPickMany({"02"});
        choose("rbtListaPeri");
        key("rbtListaPeri", Qt::Key_F9);
        const auto picks = shownOf("pickMany");
        ASSERT_EQ(picks.size(), 2u);
        EXPECT_EQ(picks[0].text, "Filial");
        EXPECT_EQ(picks[1].text, "Periodicidade de Entrega");
        EXPECT_EQ(var("stListaFili"), "_0002_");
        EXPECT_EQ(var("stListaPeri"), "_02_");
        // Other keys do nothing here.
        key("rbtListaPeri", Qt::Key_F8);
        EXPECT_EQ(shownOf("pickMany").size(), 2u);
    });
}

TEST_F(Screen, ReopeningStartsWithEmptyListsAndANewScreen)
{
    withListing([&](TfrmDadosGerRel& f) {
        // A mark on the object itself: a screen that was kept and shown again would still carry
        // it.
        f.setProperty("openedBefore", true);
        var("stListaFili") = "_0001_";
        var("stListaPeri") = "_01_";
        // A later activation (back from a dialog) keeps the choices.
        f.activateWindow();
        // Lets a queued activation event arrive before the variable is checked.
        QApplication::processEvents();
        EXPECT_EQ(var("stListaFili"), "_0001_");
    });
    EXPECT_EQ(var("stListaFili"), "_0001_") << "closing keeps the variables";
    withListing([&](TfrmDadosGerRel& f) {
        EXPECT_FALSE(f.property("openedBefore").isValid()) << "a new screen";
        // The values left by the first screen are gone, so the clearing happens on opening and not
        // on closing.
        EXPECT_EQ(var("stListaFili"), "");
        EXPECT_EQ(var("stListaPeri"), "");
    });
}

} // namespace
} // namespace listingtest
