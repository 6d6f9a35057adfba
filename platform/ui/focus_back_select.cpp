#include "platform/ui/focus_back_select.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>

namespace hostfw {

namespace {

class FocusBackSelect : public QObject {
public:
    explicit FocusBackSelect(QLineEdit& edit) : QObject(&edit), m_edit(edit)
    {
        edit.installEventFilter(this);
    }

protected:
    // Runs before the edit's own focus handling, which keeps a selection it finds.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn: focusIn(static_cast<QFocusEvent*>(event)->reason()); break;
        case QEvent::FocusOut: focusOut(static_cast<QFocusEvent*>(event)->reason()); break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::InputMethod: m_given = false; break;
        default: break;
        }
        return false;
    }

private:
    static bool toOtherWindow(Qt::FocusReason reason)
    {
        return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
    }

    void focusIn(Qt::FocusReason reason)
    {
        const bool wasAway = m_away;
        m_away = false;
        switch (reason) {
        case Qt::OtherFocusReason:
            m_given = true;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            // Not away from here: the focus was put here while another window was active.
            if (!wasAway)
                m_given = true;
            break;
        default:
            m_given = false; // Tab, a click, a shortcut: the edit's own way
            return;
        }
        if (m_given)
            m_edit.selectAll();
    }

    void focusOut(Qt::FocusReason reason)
    {
        if (toOtherWindow(reason)) {
            m_away = true; // the field keeps the focus of its window
            return;
        }
        m_away = false;
        m_given = false;
    }

    QLineEdit& m_edit;
    bool m_given = false; // the program gave the focus and the user has not typed since
    bool m_away = false;  // the focus went to another window from here
};

} // namespace

void selectWholeTextWhenFocusIsGiven(QLineEdit& edit)
{
    new FocusBackSelect(edit);
}

} // namespace hostfw
