#pragma once

#include "platform/net/call_runner.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace hostfw {

// The program's call runner: the HTTP exchange of a server call runs on a worker thread while
// the interface thread waits in a local event loop, so timers, paints and socket events go on
// (the busy indicator and the export clip move, windows repaint) and the handler still goes
// on in order once the answer is in. An exception of the exchange is thrown again on the
// interface thread.
//
// What the user does meanwhile does not reach the screens:
// - keyboard and mouse input is dropped, never delivered after the call: the window
//   system's input is read during the wait and at its end and stops at its window, before
//   any widget sees it or takes the focus; input sent or posted to objects, shortcut events
//   and close events are dropped too, so nothing starts and no window closes under the call;
// - deferred deletes that come due during the wait are posted again after it;
// - a dialog that a timer opens during the wait takes its input as usual.
// Calls from another thread, or with no application, run inline. Nested calls (from a timer
// during the wait) wait in their own loop; what was held goes on after the outermost one.
class QtCallRunner : public QObject, public hostfw::CallRunner {
    Q_OBJECT
public:
    QtCallRunner();
    ~QtCallRunner() override;

    void run(const std::function<void()>& exchange) override;
    // Waits under way (more than one when nested).
    int depth() const { return m_depth; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enter();
    void leave();
    void dropPendingInput();
    int m_depth = 0;
    QPointer<QWidget> m_modalAtStart;
    std::vector<QPointer<QObject>> m_deferredDeletes;
};

// Installs the process's QtCallRunner, once; the host and the screen tests call it at start.
void installQtCallRunner();

} // namespace hostfw
