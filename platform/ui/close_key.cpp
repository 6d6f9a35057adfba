#include "platform/ui/close_key.h"

#include "platform/core/guard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace hostfw {

namespace {

class CloseKey : public QObject {
public:
    CloseKey(QWidget& form, std::function<void()> close)
        : QObject(&form), m_close(std::move(close))
    {
        form.installEventFilter(this);
    }

protected:
    // The override comes before the key and before the shortcuts, from the focus widget on to
    // the form when the widget leaves it: taken, it keeps the key from the shortcuts of the
    // windows around. The form closes there, since a control's own filter may eat the key
    // itself (the listing's safety limit takes no keys but its arrows); the key that follows
    // is taken without more.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->keyCombination() != QKeyCombination(Qt::CTRL | Qt::Key_W))
            return false;
        event->accept();
        if (event->type() == QEvent::ShortcutOverride) {
            auto close = m_close; // closing may delete the form, and this with it
            hostfw::runGuarded(close);
        }
        return true;
    }

private:
    std::function<void()> m_close;
};

} // namespace

void bindCloseKey(QWidget& form, std::function<void()> close)
{
    new CloseKey(form, std::move(close));
}

} // namespace hostfw
