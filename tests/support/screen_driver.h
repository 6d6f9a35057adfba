#pragma once

#include "tests/support/scripted_host_ui.h"

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

namespace hostfw {
class TDBCalendar;
} // namespace hostfw

namespace hostfw::test {

// Drives a screen as its user does: controls found under the screen by object name, focus
// moved with the Tab reason (so enter and exit handlers run), keys typed and buttons clicked
// through QTest. A fixture derives from it and says which screen it drives.
class ScreenDriver {
public:
    virtual ~ScreenDriver() = default;

    // The control of the driven screen with that object name; a missing one fails the test.
    template <class T = QWidget>
    T* w(const char* name) const
    {
        T* widget = drivenScreen()->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // The control that has the focus: the outer control for the inner edit of a spin edit, a
    // month editor or any control whose focus proxy it is.
    QWidget* focused() const;

    void focus(QWidget* widget);
    void focus(const char* name) { focus(w(name)); }
    // Focuses the edit (a spin edit's line edit), erases its text and types the new one.
    void clearAndType(const char* name, const QString& text);
    void click(const char* name);
    // Focuses the control and presses the key on it.
    void key(const char* name, Qt::Key key);
    // Clicks the day in the month calendar.
    void pickDay(TDBCalendar& calendar, int day);
    // A month editor's text, as the editor shows it ("MM/yyyy"; "" blanks it).
    void setMonthText(const char* name, const QString& text);

    // The controls of the driven screen a screen reader would find nameless: shown ones that
    // take the focus, and buttons; each as "objectName (class)".
    std::vector<std::string> namelessControls() const;
    // Of the named controls (objectName, accessible name), those whose name differs; each as
    // "objectName: 'name read' instead of 'name expected'".
    using ExpectedName = std::pair<const char*, const char*>;
    std::vector<std::string> misnamedControls(const std::vector<ExpectedName>& expected) const;

    // Which cells of a pick list's row are compared with the codes of answerPickMany.
    enum class PickMatch { FirstColumn, AnyColumn };
    // Queues the answer of the next pick list: the rows that hold one of the codes.
    static void answerPickMany(ScriptedHostUi& ui, std::vector<std::string> codes,
                               PickMatch match);

protected:
    virtual QWidget* drivenScreen() const = 0;
};

} // namespace hostfw::test
