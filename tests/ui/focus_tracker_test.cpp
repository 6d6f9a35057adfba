/*
 * Moves the keyboard focus around a small form and checks which enter and exit handlers fire, in
 * what order. The fixture shows the form and gives each of its widgets a pair of handlers that
 * write to one shared log. A test moves the focus, lets the pending events run, and compares the
 * log with the sequence it expects. It clears the log after the opening move, so that what remains
 * comes from the step under test.
 */
#include "platform/ui/focus_tracker.h"

#include "platform/core/errors.h"
#include "platform/ui/tspin_edit.h"
#include "tests/support/scripted_host_ui.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using hostfw::FocusTracker;
using hostfw::TSpinEdit;

namespace {

// A form with a header panel holding two edits, and an edit outside the panel.
class FocusTrackerTest : public testing::Test {
protected:
    void SetUp() override
    {
        panel = new QWidget(&form);
        // The object names become the log entries. track() reads a name once, when it registers
        // the handlers, so the names have to be set before the loop at the end.
        panel->setObjectName("panel");
        first = new QLineEdit(panel);
        first->setObjectName("first");
        second = new QLineEdit(panel);
        second->setObjectName("second");
        outside = new QLineEdit(&form);
        outside->setObjectName("outside");
        auto* inner = new QVBoxLayout(panel);
        inner->addWidget(first);
        inner->addWidget(second);
        auto* layout = new QVBoxLayout(&form);
        layout->addWidget(panel);
        layout->addWidget(outside);
        tracker = new FocusTracker(&form);
        for (QWidget* w : {static_cast<QWidget*>(panel), static_cast<QWidget*>(first),
                           static_cast<QWidget*>(second), static_cast<QWidget*>(outside)})
            track(w);
        form.show();
        // Qt gives the keyboard focus only to a widget in the active window. Without this,
        // setFocus() would merely note which widget gets it later, and no focus change would be
        // seen.
        QApplication::setActiveWindow(&form);
        QCoreApplication::processEvents();
    }

    // The name is copied into both handlers, because they run long after this call has returned.
    void track(QWidget* w)
    {
        const QString name = w->objectName();
        tracker->onEnter(w, [this, name] { log << "enter " + name; });
        tracker->onExit(w, [this, name] { log << "exit " + name; });
    }

    void focus(QWidget* w)
    {
        w->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
    }

    // Collects the error messages raised while handlers run, for a test to read through errors().
    hostfw::test::ScriptedHostUi ui;
    QWidget form;
    QWidget* panel = nullptr;
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
    QLineEdit* outside = nullptr;
    FocusTracker* tracker = nullptr;
    QStringList log;
};

TEST_F(FocusTrackerTest, OrderAcrossThePanelBorder)
{
    focus(first);
    EXPECT_EQ(log, (QStringList{"enter panel", "enter first"}));
    log.clear();
    focus(second);
    EXPECT_EQ(log, (QStringList{"exit first", "enter second"}));
    log.clear();
    // Exits run from the inside out and enters from the outside in. The panel takes part only when
    // its border is crossed, which is why the move from first to second left it out.
    focus(outside);
    EXPECT_EQ(log, (QStringList{"exit second", "exit panel", "enter outside"}));
    log.clear();
    focus(first);
    EXPECT_EQ(log, (QStringList{"exit outside", "enter panel", "enter first"}));
}

TEST_F(FocusTrackerTest, AbortingExitStopsTheSequenceAndKeepsTheFocusBack)
{
    focus(first);
    // This takes the place of the exit handler that track() registered for the panel, so "exit
    // panel" is expected once and not twice.
    tracker->onExit(panel, [this] {
        log << "exit panel";
        second->setFocus(); // as a validation does, before its message
        hostfw::AbortWith("Periodicidade deve ser informada.");
    });
    log.clear();
    focus(outside);
    // Neither "enter outside" nor "enter second" appears: the abort ends the sequence, and the
    // handler's own move to second is taken over silently as the current widget.
    EXPECT_EQ(log, (QStringList{"exit first", "exit panel"}));
    EXPECT_EQ(QApplication::focusWidget(), second);
    EXPECT_EQ(tracker->current(), second);
    EXPECT_EQ(ui.errors(), (std::vector<std::string>{"Periodicidade deve ser informada."}));

    // Moving on from where the handler left the focus fires from there, with no extra events.
    log.clear();
    focus(first);
    EXPECT_EQ(log, (QStringList{"exit second", "enter first"}));
}

TEST_F(FocusTrackerTest, FocusInAnotherWindowAndBackFiresNothing)
{
    focus(first);
    log.clear();
    // A window of its own, with no handlers registered. The form loses the focus to it and gets it
    // back on the same edit, so first is neither left nor entered.
    QWidget dialog;
    auto* edit = new QLineEdit(&dialog);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    edit->setFocus();
    QCoreApplication::processEvents();
    dialog.hide();
    QApplication::setActiveWindow(&form);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
}

TEST_F(FocusTrackerTest, TheMenuBarTakingTheKeysAndGivingThemBackFiresNothing)
{
    auto* bar = new QMenuBar(&form);
    bar->addMenu(QStringLiteral("&Manutenção"));
    focus(first);
    log.clear();
    // Both moves call setFocus() directly, since focus() would pass OtherFocusReason instead of
    // the menu bar reason this case is about.
    bar->setFocus(Qt::MenuBarFocusReason); // what Alt+letter does
    QCoreApplication::processEvents();
    first->setFocus(Qt::MenuBarFocusReason);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
    EXPECT_EQ(tracker->current(), first);
}

TEST_F(FocusTrackerTest, SpinEditCountsAsTheFocusedWidget)
{
    auto* spin = new TSpinEdit(panel);
    spin->setObjectName("spin");
    panel->layout()->addWidget(spin);
    // The spin edit is added after SetUp has run, so it has to be tracked here to show up in the
    // log.
    track(spin);
    focus(first);
    log.clear();
    spin->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(log, (QStringList{"exit first", "enter spin"}));
    EXPECT_EQ(tracker->current(), spin);
}

TEST_F(FocusTrackerTest, EnterHandlerMovingTheFocusFiresNoNestedEvents)
{
    tracker->onEnter(second, [this] {
        log << "enter second";
        outside->setFocus();
    });
    focus(first);
    log.clear();
    focus(second);
    // The handler's move to outside logs neither "exit second" nor "enter outside", yet current()
    // follows it, so the next exit would start from outside.
    EXPECT_EQ(log, (QStringList{"exit first", "enter second"}));
    EXPECT_EQ(tracker->current(), outside);
}

} // namespace
