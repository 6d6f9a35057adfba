#include "platform/ui/mdi_registry.h"

#include "platform/core/errors.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace hostfw {

namespace {

QPointer<QMainWindow>& windowRef()
{
    static QPointer<QMainWindow> w;
    return w;
}

QPointer<QMdiArea>& mdiRef()
{
    static QPointer<QMdiArea> m;
    return m;
}

QMdiSubWindow* subWindowOf(QMdiArea* mdi, QWidget* widget)
{
    for (QMdiSubWindow* sub : mdi->subWindowList())
        if (sub->widget() == widget)
            return sub;
    return nullptr;
}

// A screen opens with the keyboard on its first control in tab order, as a desktop form does;
// Qt gives an MDI child no focus until it is clicked when its window is not active yet.
void focusFirstControl(QWidget* widget)
{
    if (widget->focusWidget())
        return;
    for (QWidget* w = widget->nextInFocusChain(); w && w != widget; w = w->nextInFocusChain()) {
        if (widget->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(widget)
            && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

} // namespace

void setMainWindow(QMainWindow* window, QMdiArea* mdi)
{
    windowRef() = window;
    mdiRef() = mdi;
}

QMainWindow* mainWindow() { return windowRef(); }
QMdiArea* mdiArea() { return mdiRef(); }

QMdiSubWindow* showMdiChild(QWidget* widget)
{
    QMdiArea* mdi = mdiArea();
    if (!mdi)
        throw Error("host", "A janela principal não está disponível.");
    QMdiSubWindow* sub = subWindowOf(mdi, widget);
    if (!sub) {
        sub = mdi->addSubWindow(widget);
        // The screen decides its lifetime; the frame follows it (Qt would delete both).
        sub->setAttribute(Qt::WA_DeleteOnClose, widget->testAttribute(Qt::WA_DeleteOnClose));
        // A sub-window takes the screen's designed size even when its controls need more.
        sub->resize(sub->size().expandedTo(sub->minimumSizeHint()));
    }
    sub->show();
    widget->show();
    mdi->setActiveSubWindow(sub);
    sub->raise();
    focusFirstControl(widget);
    return sub;
}

} // namespace hostfw
