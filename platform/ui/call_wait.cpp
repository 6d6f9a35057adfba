#include "platform/ui/call_wait.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QThread>

#include <exception>
#include <memory>
#include <thread>

namespace hostfw {

namespace {

// What the worker and the waiting thread share. The worker's posted quit may run after the
// wait is over, so it holds this state and finds the loop gone.
struct Wait {
    std::exception_ptr error;
    QEventLoop* loop = nullptr; // touched on the interface thread only
};

// Bounds the last reading of pending events at the end of a call: it stops earlier, as soon
// as nothing is pending.
constexpr int kDrainMs = 50;

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
    case QEvent::Close: return true;
    default: return false;
    }
}

QWidget* activeModal()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance())
               ? QApplication::activeModalWidget()
               : nullptr;
}

} // namespace

QtCallRunner::QtCallRunner() = default;

QtCallRunner::~QtCallRunner()
{
    if (m_depth > 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void QtCallRunner::run(const std::function<void()>& exchange)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        exchange();
        return;
    }
    auto wait = std::make_shared<Wait>();
    QEventLoop loop;
    wait->loop = &loop;
    enter();
    const auto left = qScopeGuard([this] { leave(); });
    std::thread worker([wait, &exchange, app] {
        try {
            exchange();
        } catch (...) {
            wait->error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            app, [wait] { if (wait->loop) wait->loop->quit(); }, Qt::QueuedConnection);
    });
    // The quit comes through this loop's own events, so it cannot be lost before exec(), and
    // the loop runs even when the answer is already in: the window system's input that came
    // meanwhile is read there and dropped by the filter (held back, it would run once the call
    // is over). exec() also returns when the application quits: join then waits for the
    // exchange, whose timeouts bound it.
    loop.exec();
    wait->loop = nullptr;
    worker.join();
    dropPendingInput();
    if (wait->error)
        std::rethrow_exception(wait->error);
}

// Input that the window system had read by the end of the call but not yet handed in goes
// through the filter too, before the filter goes.
void QtCallRunner::dropPendingInput()
{
    if (m_depth != 1)
        return; // the outer wait reads it
    QCoreApplication::processEvents(QEventLoop::AllEvents, kDrainMs);
}

void QtCallRunner::enter()
{
    if (m_depth++ == 0) {
        m_modalAtStart = activeModal();
        QCoreApplication::instance()->installEventFilter(this);
    }
    if (qGuiApp)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void QtCallRunner::leave()
{
    if (qGuiApp)
        QGuiApplication::restoreOverrideCursor();
    if (--m_depth > 0)
        return;
    QCoreApplication::instance()->removeEventFilter(this);
    std::vector<QPointer<QObject>> deletes;
    deletes.swap(m_deferredDeletes);
    // Posted as such: deleteLater() may take the object as already on its way.
    for (const QPointer<QObject>& object : deletes)
        if (object)
            QCoreApplication::postEvent(object, new QDeferredDeleteEvent());
}

bool QtCallRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::DeferredDelete) {
        m_deferredDeletes.emplace_back(watched);
        return true;
    }
    // A dialog opened during the wait (from a timer) takes its input; the windows under the
    // call are blocked by it.
    if (!isUserInput(event->type()) || activeModal() != m_modalAtStart)
        return false;
    // A refused close keeps the window open, also when the window system asks; a dropped
    // key counts as taken, so that it does not go on to the parents.
    if (event->type() == QEvent::Close)
        event->ignore();
    else
        event->accept();
    return true;
}

void installQtCallRunner()
{
    static QtCallRunner* runner = nullptr;
    if (runner)
        return;
    runner = new QtCallRunner; // lives to the end of the process, like the application
    hostfw::setCallRunner(runner);
}

} // namespace hostfw
