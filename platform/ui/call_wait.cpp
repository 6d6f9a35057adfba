#include "platform/ui/call_wait.h"

#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace {

// What the worker and the waiting thread share; the worker's answer may come after the wait
// gave up (the application quitting), so it holds no reference to the stack.
struct Wait {
    std::atomic<bool> done{false};
    std::exception_ptr error;
    QEventLoop* loop = nullptr; // touched on the interface thread only
};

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
    std::thread worker;
    try {
        worker = std::thread([wait, &exchange, app] {
            try {
                exchange();
            } catch (...) {
                wait->error = std::current_exception();
            }
            wait->done.store(true);
            QMetaObject::invokeMethod(
                app, [wait] { if (wait->loop) wait->loop->quit(); }, Qt::QueuedConnection);
        });
    } catch (...) {
        leave();
        throw;
    }
    // The quit comes through this loop's own events, so it cannot be lost between the test
    // and exec(). exec() also returns when the application quits: join then waits for the
    // exchange, whose timeouts bound it.
    if (!wait->done.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    wait->loop = nullptr;
    worker.join();
    leave();
    if (wait->error)
        std::rethrow_exception(wait->error);
}

void QtCallRunner::enter()
{
    if (m_depth++ == 0)
        QCoreApplication::instance()->installEventFilter(this);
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
    for (const QPointer<QObject>& object : deletes)
        if (object)
            object->deleteLater();
}

bool QtCallRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::DeferredDelete) {
        m_deferredDeletes.emplace_back(watched);
        return true;
    }
    if (!isUserInput(event->type()))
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
