#include "tests/calendar/calendar_fixture.h"

#include "platform/ui/tdb_calendar.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include <functional>
#include <tuple>

namespace cmptest {
namespace {

// A field that a check sends the user back to, with its message: what the user typed, how the
// field was left, the message shown, what the user types next and what the field then holds.
struct Case {
    const char* screen; // the form's name: the calendar screen, or one it opens
    const char* field;
    const char* typed;
    const char* leaveBy; // "Tab", or the name of the button clicked
    const char* message;
    const char* retyped;
    const char* expected;
    // Set before: a field and its text, or radio buttons to click (names, space apart).
    const char* beforeField = "";
    const char* beforeText = "";
    const char* beforeClicks = "";
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.screen << " " << c.field;
}

// The message is shown as the real one is: a window of its own, active while it is open.
// After it the screen's window is active again, either at once or, as a window manager does
// it, only once the check that showed it is over.
enum class Back { AtOnce, Later };

void messagesAsWindows(hostfw::test::ScriptedHostUi& ui, Back back)
{
    ui.onShown = [back](const hostfw::test::ScriptedHostUi::Shown&) {
        QWidget* screen = QApplication::activeWindow();
        QDialog box;
        box.show();
        box.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
        box.hide();
        if (screen && back == Back::AtOnce) {
            screen->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(screen));
        }
    };
}

void PrintTo(Back back, std::ostream* os)
{
    *os << (back == Back::AtOnce ? "back at once" : "back later");
}

// The edit that takes the typing: a spin edit's or a month editor's inner edit.
QLineEdit* editOf(QWidget* field)
{
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        return edit;
    return field ? field->findChild<QLineEdit*>() : nullptr;
}

class MessageFocus : public CalendarScreenTest,
                     public ::testing::WithParamInterface<std::tuple<Case, Back>> {
protected:
    // Types into the field, leaves it, and after the message types again where the focus is.
    void run(QWidget& screen, const Case& c)
    {
        if (*c.beforeField) {
            QLineEdit* before = editOf(screen.findChild<QWidget*>(c.beforeField));
            ASSERT_NE(before, nullptr) << c.beforeField;
            before->setFocus(Qt::TabFocusReason);
            before->selectAll();
            QTest::keyClicks(before, QString::fromUtf8(c.beforeText));
        }
        for (const QString& name : QString::fromUtf8(c.beforeClicks).split(' ', Qt::SkipEmptyParts)) {
            QWidget* radio = screen.findChild<QWidget*>(name);
            ASSERT_NE(radio, nullptr) << name.toStdString();
            QTest::mouseClick(radio, Qt::LeftButton);
        }
        QLineEdit* edit = editOf(screen.findChild<QWidget*>(QString::fromUtf8(c.field)));
        ASSERT_NE(edit, nullptr) << c.field;
        edit->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        clearShown();
        messagesAsWindows(ui(), std::get<1>(GetParam()));
        if (std::string(c.leaveBy) == "Tab") {
            QTest::keyClick(edit, Qt::Key_Tab);
        } else {
            QWidget* button = screen.findChild<QWidget*>(QString::fromUtf8(c.leaveBy));
            ASSERT_NE(button, nullptr) << c.leaveBy;
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QApplication::processEvents();
        ui().onShown = nullptr;
        screen.window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.window()));
        EXPECT_THAT(errors(), ::testing::ElementsAre(c.message));
        ASSERT_EQ(QApplication::focusWidget(), edit) << "the focus is back in the field";
        EXPECT_EQ(edit->selectedText(), edit->text()) << "the whole text is selected";
        QTest::keyClicks(edit, QString::fromUtf8(c.retyped));
        // A mask that keeps its blanks holds them after what was typed.
        EXPECT_EQ(edit->text().trimmed(), QString::fromUtf8(c.expected));
    }
};

// After a check's message the focus is back in the field with its whole text selected, so the
// digits typed next replace it; also when the message's window took the focus meanwhile.
TEST_P(MessageFocus, TypingAfterTheMessageReplacesTheText)
{
    const Case& c = std::get<0>(GetParam());
    open();
    if (std::string(c.screen) == "frmCaleComp") {
        run(*form(), c);
        return;
    }
    loadCalendar("0001", "01");
    pickDay(4, 10);
    bool ran = false;
    ui().modalScripts.push_back([&](hostfw::ModalForm& modal) {
        ran = true;
        auto* screen = dynamic_cast<QWidget*>(&modal);
        ASSERT_NE(screen, nullptr);
        screen->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
        run(*screen, c);
    });
    focus("dbc4");
    if (std::string(c.screen) == "frmListCaleComp")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    else
        action("mnuExportar")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(ran);
}

// A click on a day that leaves a refused field: one message, the focus back in the field, no
// day moved; also when the window is active again only after the check, as under a window
// manager, where the focus it gives back must not run the check a second time.
class ClickAfterRefusal : public CalendarScreenTest, public ::testing::WithParamInterface<Back> {};

TEST_P(ClickAfterRefusal, ShowsTheMessageOnceAndPicksNoDay)
{
    open();
    loadCalendar("0001", "01");
    pickDay(4, 10);
    const int juneDay = cal(6)->day();
    clearAndType("medCdFilial", "0012");
    clearShown();
    messagesAsWindows(ui(), GetParam());
    QTest::mouseClick(cal(6), Qt::LeftButton, {}, cal(6)->dayRect(20).center());
    QApplication::processEvents();
    ui().onShown = nullptr;
    form()->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form()->window()));
    QApplication::processEvents();
    EXPECT_THAT(errors(), ::testing::ElementsAre("Filial com contrato rescindido."));
    EXPECT_EQ(QApplication::focusWidget(), editOf(w("medCdFilial")));
    EXPECT_EQ(cal(6)->day(), juneDay);
}

INSTANTIATE_TEST_SUITE_P(Calendar, ClickAfterRefusal, ::testing::Values(Back::AtOnce, Back::Later),
                         [](const ::testing::TestParamInfo<Back>& param) {
                             return std::string(param.param == Back::AtOnce ? "BackAtOnce"
                                                                            : "BackLater");
                         });

INSTANTIATE_TEST_SUITE_P(
    Fields, MessageFocus,
    ::testing::Combine(::testing::Values(
        Case{"frmCaleComp", "medCdPeriodicidade", "99", "Tab", "Periodicidade não cadastrada.",
             "04", "04"},
        Case{"frmCaleComp", "medCdFilial", "0012", "Tab", "Filial com contrato rescindido.",
             "0001", "0001"},
        Case{"frmCaleComp", "speYear", "0", "Tab",
             "Ano informado deve estar entre '0001' e '9999'.", "2030", "2030",
             "medCdPeriodicidade", "01"},
        Case{"frmListCaleComp", "medAgrupFilial", "99", "Tab",
             "Agrupamento de filial não cadastrado.", "1", "1"},
        Case{"frmListCaleComp", "depIni", "132030", "sbtPreview",
             "'13/2030' não é um mês válido.", "042030", "04/2030", "", "",
             "rbtTodosFili rbtTodosPeri"},
        Case{"frmExportCaleComp", "medCdFilial", "9999", "Tab", "Filial não cadastrada.",
             "0001", "0001"}),
        ::testing::Values(Back::AtOnce, Back::Later)),
    [](const ::testing::TestParamInfo<std::tuple<Case, Back>>& param) {
        const Case& c = std::get<0>(param.param);
        return std::string(c.screen).substr(3) + "_" + c.field
               + (std::get<1>(param.param) == Back::AtOnce ? "_BackAtOnce" : "_BackLater");
    });

} // namespace
} // namespace cmptest
