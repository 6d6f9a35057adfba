/*
 * Holds the application's main window and MDI area and shows widgets as MDI children. Both are
 * kept in QPointers, which turn null when Qt destroys the object, so setMainWindow must run before
 * showMdiChild and the area must still exist.
 */
#include "platform/host/host_window.h"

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
    // A widget that already has a frame gets that frame back, so showing it again does not add a
    // second one.
    QMdiSubWindow* sub = subWindowOf(mdi, widget);
    if (!sub) {
        sub = mdi->addSubWindow(widget);
        // The screen decides its lifetime; the frame follows it (Qt would delete both).
        sub->setAttribute(Qt::WA_DeleteOnClose, widget->testAttribute(Qt::WA_DeleteOnClose));
    }
    // The widget is shown as well as its frame, since it may have been hidden by itself.
    sub->show();
    widget->show();
    mdi->setActiveSubWindow(sub);
    sub->raise();
    return sub;
}

} // namespace hostfw
