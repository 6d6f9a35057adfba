/*
 * Turns a test's requests into Qt focus changes, key presses and mouse clicks on the screen a
 * fixture supplies, and reads back focus and accessible names. Controls are looked up by object
 * name at each call, so nothing is cached between steps. Actions that send input finish by
 * processing pending events, so their queued effects can run before the test checks anything. Pick
 * lists are different: their answer is queued beforehand and worked out when the list opens.
 */
#include "tests/support/screen_driver.h"

#include "platform/ui/accessibility.h"
#include "platform/ui/tdate_edit_plus.h"
#include "platform/ui/tdb_calendar.h"
#include "platform/ui/tspin_edit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>

namespace hostfw::test {

namespace {

bool standsFor(const QWidget* outer, const QWidget* inner)
{
    return outer->focusProxy() == inner || qobject_cast<const TSpinEdit*>(outer)
           || qobject_cast<const TDateEditPlus*>(outer);
}

} // namespace

std::vector<std::string> ScreenDriver::namelessControls() const
{
    std::vector<std::string> out;
    QWidget* screen = drivenScreen();
    for (QWidget* c : screen->findChildren<QWidget*>()) {
        // Visibility is judged relative to the screen, so controls count even while the screen
        // itself is hidden.
        if (!c->isVisibleTo(screen))
            continue;
        if (c->focusPolicy() == Qt::NoFocus && !qobject_cast<QAbstractButton*>(c))
            continue;
        if (hostfw::accessibility::nameOf(c).trimmed().isEmpty())
            out.push_back(c->objectName().toStdString() + " (" + c->metaObject()->className()
                          + ")");
    }
    return out;
}

std::vector<std::string> ScreenDriver::misnamedControls(
    const std::vector<ExpectedName>& expected) const
{
    std::vector<std::string> out;
    for (const auto& [control, name] : expected) {
        QWidget* c = drivenScreen()->findChild<QWidget*>(QString::fromUtf8(control));
        // A control that is not found reads as "(none)", so it is reported as a mismatch instead
        // of being dereferenced.
        const std::string read = c ? hostfw::accessibility::nameOf(c).toStdString() : "(none)";
        if (read != name)
            out.push_back(std::string(control) + ": '" + read + "' instead of '" + name + "'");
    }
    return out;
}

QWidget* ScreenDriver::focused() const
{
    QWidget* f = QApplication::focusWidget();
    // Climbs one parent at a time, so an editor nested in several composites resolves to the
    // outermost one that stands for it.
    while (f && f->parentWidget() && standsFor(f->parentWidget(), f))
        f = f->parentWidget();
    return f;
}

void ScreenDriver::focus(QWidget* widget)
{
    widget->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
}

void ScreenDriver::clearAndType(const char* name, const QString& text)
{
    focus(name);
    QWidget* target = w(name);
    if (auto* spin = qobject_cast<TSpinEdit*>(target))
        target = spin->lineEdit();
    auto* edit = qobject_cast<QLineEdit*>(target);
    ASSERT_NE(edit, nullptr) << name;
    // Backspace erases to the left, so the cursor must start at the end; "123" then takes three
    // presses.
    QTest::keyClick(edit, Qt::Key_End);
    for (int i = edit->text().size(); i > 0; --i)
        QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QApplication::processEvents();
}

void ScreenDriver::click(const char* name)
{
    QWidget* button = w(name);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QApplication::processEvents();
}

void ScreenDriver::key(const char* name, Qt::Key k)
{
    QWidget* target = w(name);
    focus(target);
    // QTest sends the key straight to the given widget, so the proxy chain is followed to the one
    // that really holds the focus.
    while (target->focusProxy())
        target = target->focusProxy();
    QTest::keyClick(target, k);
    QApplication::processEvents();
}

void ScreenDriver::pickDay(TDBCalendar& calendar, int day)
{
    QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.dayRect(day).center());
    QApplication::processEvents();
}

void ScreenDriver::setMonthText(const char* name, const QString& text)
{
    // Sets the text directly, without moving the focus or sending keys.
    w<TDateEditPlus>(name)->setText(text);
}

void ScreenDriver::answerPickMany(ScriptedHostUi& ui, std::vector<std::string> codes,
                                  PickMatch match)
{
    ui.pickManyAnswers.push_back(
        [codes = std::move(codes), match](const ListTable& table, const std::vector<int>&) {
            std::vector<int> rows;
            for (std::size_t r = 0; r < table.rows.size(); ++r) {
                const std::vector<std::string>& row = table.rows[r];
                // With FirstColumn the range stops after one cell: for the row {"0001", "Loja"},
                // the code "Loja" matches only under AnyColumn. An empty row falls back to end(),
                // as begin() + 1 would be out of range.
                const auto last = match == PickMatch::FirstColumn && !row.empty()
                                      ? row.begin() + 1
                                      : row.end();
                const bool holds = std::any_of(row.begin(), last, [&](const std::string& cell) {
                    return std::find(codes.begin(), codes.end(), cell) != codes.end();
                });
                if (holds)
                    rows.push_back(static_cast<int>(r));
            }
            // No match gives an empty selection, which is still an answer and differs from
            // nullopt.
            return std::optional<std::vector<int>>(rows);
        });
}

} // namespace hostfw::test
