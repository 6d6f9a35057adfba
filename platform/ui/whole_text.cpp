#include "platform/ui/whole_text.h"

#include <QLineEdit>

void keepTextWhole(QLineEdit& edit)
{
    const int base = edit.minimumWidth();
    QObject::connect(&edit, &QLineEdit::textChanged, &edit, [&edit, base](const QString& text) {
        const QFontMetrics fm(edit.font());
        // A line edit's size hint is 17 'x' plus its frame and margins.
        const int chrome = edit.sizeHint().width() - fm.horizontalAdvance(QLatin1Char('x')) * 17;
        edit.setMinimumWidth(qMax(base, fm.horizontalAdvance(text) + chrome + 2));
    });
    // setText leaves the cursor at the end, even when the text is the same, and the end of a
    // text longer than the edit scrolls its start away.
    QObject::connect(&edit, &QLineEdit::cursorPositionChanged, &edit, [&edit](int, int now) {
        if (now != 0)
            edit.setCursorPosition(0);
    });
}
