#include "platform/ui/whole_text.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMdiSubWindow>

namespace hostfw {

namespace {

// A screen in an MDI area is no window, so its layout does not make it grow: its frame is
// grown to hold what its controls now need.
void growScreen(QWidget& control)
{
    QMdiSubWindow* sub = nullptr;
    int depth = 0;
    for (QWidget* p = control.parentWidget(); p && !sub; p = p->parentWidget(), ++depth)
        sub = qobject_cast<QMdiSubWindow*>(p);
    if (!sub || sub->isMaximized())
        return;
    // Each layout takes in a child's new size on its own posted request, one level at a time.
    for (int i = 0; i < depth; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    sub->resize(sub->size().expandedTo(sub->minimumSizeHint()));
}

} // namespace

void keepTextWhole(QLineEdit& edit)
{
    const int base = edit.minimumWidth();
    QObject::connect(&edit, &QLineEdit::textChanged, &edit, [&edit, base](const QString& text) {
        const QFontMetrics fm(edit.font());
        // A line edit's size hint is 17 'x' plus its frame and margins.
        const int chrome = edit.sizeHint().width() - fm.horizontalAdvance(QLatin1Char('x')) * 17;
        const int needed = qMax(base, fm.horizontalAdvance(text) + chrome + 2);
        if (needed == edit.minimumWidth())
            return;
        edit.setMinimumWidth(needed);
        growScreen(edit);
    });
    // setText leaves the cursor at the end, even when the text is the same, and the end of a
    // text longer than the edit scrolls its start away.
    QObject::connect(&edit, &QLineEdit::cursorPositionChanged, &edit, [&edit](int, int now) {
        if (now != 0)
            edit.setCursorPosition(0);
    });
}

} // namespace hostfw
