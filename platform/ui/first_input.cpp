#include "platform/ui/first_input.h"

#include <QWidget>

namespace hostfw {

void focusFirstInput(QWidget& form, const QWidget& area)
{
    if (form.focusWidget())
        return;
    for (QWidget* w = form.nextInFocusChain(); w != &form; w = w->nextInFocusChain())
        if (area.isAncestorOf(w) && !w->focusProxy() && w->isEnabled() && w->isVisibleTo(&form)
            && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

} // namespace hostfw
