/*
 * Checks the host's main window: its registration as the global host window, its menu commands,
 * the error display and the status bar. The window gets a callback that receives the argument
 * meant for the package's IniProc, and the tests record that argument or throw from there. A
 * scripted user interface answers prompts and logs what was shown. The status bar takes its texts
 * from the global session, so the fixture fills that first.
 */
#include "host/main_window.h"

#include "platform/core/errors.h"
#include "platform/core/session.h"
#include "platform/core/variant.h"
#include "platform/ui/busy_overlay.h"
#include "platform/ui/mdi_registry.h"
#include "platform/ui/qt_host_ui.h"
#include "tests/host/test_app.h"
#include "tests/support/scripted_host_ui.h"

#include <QAction>
#include <QApplication>
#include <QStatusTipEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace hostfw {
namespace {

// Builds a window on a hand-made session, with no server, database or package behind it.
// Triggering a menu action leads to the callback, and its effects can then be read from calls and
// ui.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureQtApp();
        // The session must be filled before the window is built, because the status labels are
        // expected to be right without a call to refreshStatus.
        SessionData& s = session();
        s.operador = "DEMO";
        s.filiProc = "0001";
        s.moduFili = false;
        // Only branch 0001 has a date. Another code throws, which the status bar test uses with
        // 0009.
        s.dataProc = [](const std::string& b) {
            if (b != "0001")
                throw Error("session", "Filial " + b + " não cadastrada.");
            return Date(2024, 3, 5);
        };
        // failWith is looked at on each call, so a test can make one command fail and the next
        // succeed on the same window.
        window = std::make_unique<MainWindow>([this](const Variant& v) {
            if (failWith)
                throw Error("package", *failWith);
            calls.push_back(v);
        });
    }
    // TearDown runs before the members are destroyed, so the window still exists when the session
    // is emptied.
    void TearDown() override { session() = SessionData(); }

    // findChild gives null for a name that does not exist, and the callers use the pointer
    // unchecked, so a renamed action crashes the test instead of failing it.
    QAction* action(const char* name) const { return window->findChild<QAction*>(name); }
    QString label(const char* name) const { return window->findChild<QLabel*>(name)->text(); }

    test::ScriptedHostUi ui;
    std::vector<Variant> calls;
    std::optional<std::string> failWith;
    // Declared last so that it is destroyed first, while calls and failWith, which its callback
    // uses, still exist.
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, RegistersItselfAsTheHostWindow)
{
    EXPECT_EQ(mainWindow(), window.get());
    EXPECT_EQ(mdiArea(), window->mdiArea());
    // Destroying the window must also withdraw its registration, or mainWindow() and mdiArea()
    // would return dangling pointers.
    window.reset();
    EXPECT_EQ(mainWindow(), nullptr);
    EXPECT_EQ(mdiArea(), nullptr);
}

TEST_F(MainWindowTest, MenusCarryTheCommands)
{
    QStringList menus;
    // The ampersand only marks the shortcut letter in a menu title, so it is removed before
    // comparing.
    for (QAction* a : window->menuBar()->actions())
        menus << a->text().remove('&');
    EXPECT_EQ(menus, QStringList({"Compras", "Janela", "Ajuda"}));
    EXPECT_EQ(action("mnuCaleComp")->text(), "Calendário de Compras");
    EXPECT_EQ(action("mnuConsCaleComp")->text(), "Consultar Calendário de Compras...");
}

TEST_F(MainWindowTest, CalendarCommandCallsIniProcWithNull)
{
    action("mnuCaleComp")->trigger();
    ASSERT_EQ(calls.size(), 1u);
    // A null argument opens the calendar without a branch; the consult command passes a text
    // instead.
    EXPECT_TRUE(calls[0].isNull());
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(MainWindowTest, ConsultAsksTheBranchAndPassesItUpperCased)
{
    // The answer is trimmed, then upper-cased: " 0002 " gives "0002" and "ab1" gives "AB1". Three
    // blanks trim to nothing, which counts the same as an empty or cancelled prompt, and IniProc
    // is not called.
    const struct {
        const char* name;
        std::optional<std::string> answer;
        std::optional<std::string> branch; // nullopt: IniProc not called
    } cases[] = {
        {"digits", "0003", "0003"},
        {"lower case", "ab1", "AB1"},
        {"blanks around", " 0002 ", "0002"},
        {"empty answer", "", std::nullopt},
        {"only blanks", "   ", std::nullopt},
        {"cancelled", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both logs are emptied for each case, so the sizes checked below count this case alone.
        calls.clear();
        ui.clear();
        // The answer has to be queued before the trigger, because the prompt is answered while
        // trigger() is still running.
        ui.promptAnswers.push_back(c.answer);
        action("mnuConsCaleComp")->trigger();

        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].kind, "prompt");
        EXPECT_EQ(ui.shown[0].text, "Filial:");
        EXPECT_EQ(ui.shown[0].captions.at(0), "Consultar Calendário de Compras");
        if (!c.branch) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].type(), Variant::Type::Text);
        EXPECT_EQ(calls[0].toText(), *c.branch);
    }
}

TEST_F(MainWindowTest, AFailingCommandShowsTheErrorAndTheWindowGoesOn)
{
    failWith = "Pacote cmp01100.so: símbolo IniProc não exportado";
    action("mnuCaleComp")->trigger();
    // The exception must be caught inside the command and its text shown unchanged. The second
    // trigger then proves that the window still works.
    EXPECT_EQ(ui.errors(), std::vector<std::string>{*failWith});
    failWith.reset();
    action("mnuCaleComp")->trigger();
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(MainWindowTest, StatusBarShowsOperatorBranchDateAndMode)
{
    EXPECT_EQ(label("lblOperador"), "Operador: DEMO");
    EXPECT_EQ(label("lblFilial"), "Filial: 0001");
    EXPECT_EQ(label("lblDataProc"), "Data: 05/03/2024");
    EXPECT_EQ(label("lblModo"), "Matriz");

    session().moduFili = true;
    session().operador = "COMPRAS";
    session().filiProc = "0009"; // no date for it: the label shows a dash, no dialog
    // The labels follow the session on this call. With moduFili true the mode label changes from
    // "Matriz" to "Filial", and the exception thrown for 0009 turns into a dash.
    window->refreshStatus();
    EXPECT_EQ(label("lblOperador"), "Operador: COMPRAS");
    EXPECT_EQ(label("lblFilial"), "Filial: 0009");
    EXPECT_EQ(label("lblDataProc"), "Data: -");
    EXPECT_EQ(label("lblModo"), "Filial");
    EXPECT_TRUE(ui.shown.empty());
}

// A menu item's status tip replaces the left text while the item is under the mouse; once the
// tip is cleared (the menu closed, the calendar opened with its busy indicator), it is back.
TEST_F(MainWindowTest, ReadyTextReturnsAfterAStatusTipAndTheBusyIndicator)
{
    // isVisible() is true only if the window around the label is shown too.
    window->show();
    QtHostUi hostUi(window.get());
    auto* ready = window->findChild<QLabel*>("lblStatus");
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->text(), "Pronto");
    EXPECT_TRUE(ready->isVisible());

    // The event is sent by hand, as Qt would send it when the mouse enters the menu item.
    QStatusTipEvent tip(action("mnuCaleComp")->statusTip());
    QApplication::sendEvent(window.get(), &tip);
    EXPECT_FALSE(ready->isVisible()) << "the tip shows instead";
    hostUi.busyShow(6, "Recebendo...");
    // An empty tip is how Qt tells the window to clear the last one. It arrives while the busy
    // indicator is up, so the label has to come back in spite of that overlap.
    QStatusTipEvent cleared{QString()};
    QApplication::sendEvent(window.get(), &cleared);
    hostUi.busyHide();
    EXPECT_TRUE(ready->isVisible());
    EXPECT_EQ(ready->text(), "Pronto");
}

} // namespace
} // namespace hostfw
