/*
 * Turns the application-wide focus signal into exit and enter handlers for one form. focusChanged
 * compares the new widget with m_current, walks the parents of both to find the containers being
 * left and entered, and fires the handlers registered by address. m_running shuts out nested focus
 * changes, and m_current is settled only once the sequence has ended.
 */
#include "platform/ui/focus_tracker.h"

#include "platform/core/guard.h"

#include <QApplication>
#include <QMenuBar>
#include <QWidget>

#include <algorithm>

namespace hostfw {

FocusTracker::FocusTracker(QWidget* form) : QObject(form), m_form(form)
{
    connect(qApp, &QApplication::focusChanged, this, &FocusTracker::focusChanged);
}

void FocusTracker::onEnter(QWidget* widget, std::function<void()> handler)
{
    // Connects once per widget, when neither map knows it yet. Without forget, a new widget made
    // at the same address would inherit the old one's handlers.
    if (!m_enter.count(widget) && !m_exit.count(widget))
        connect(widget, &QObject::destroyed, this, &FocusTracker::forget);
    m_enter[widget] = std::move(handler);
}

void FocusTracker::onExit(QWidget* widget, std::function<void()> handler)
{
    if (!m_enter.count(widget) && !m_exit.count(widget))
        connect(widget, &QObject::destroyed, this, &FocusTracker::forget);
    m_exit[widget] = std::move(handler);
}

void FocusTracker::forget(QObject* widget)
{
    // Only the address is used: the object is being destroyed.
    m_enter.erase(static_cast<QWidget*>(widget));
    m_exit.erase(static_cast<QWidget*>(widget));
}

QWidget* FocusTracker::outerWidget(QWidget* focus)
{
    QWidget* outer = focus;
    for (QWidget* p = focus ? focus->parentWidget() : nullptr; p; p = p->parentWidget()) {
        QWidget* end = p;
        while (end->focusProxy())
            end = end->focusProxy();
        if (end != p && end == outer)
            outer = p;
        // Tested after the window itself has been considered, so a window with a focus proxy can
        // count too.
        if (p->isWindow())
            break;
    }
    return outer;
}

bool FocusTracker::inForm(QWidget* widget) const
{
    return widget && m_form && (widget == m_form || m_form->isAncestorOf(widget));
}

bool FocusTracker::holds(QWidget* container, QWidget* widget) const
{
    return widget && (container == widget || container->isAncestorOf(widget));
}

std::vector<QWidget*> FocusTracker::containersOf(QWidget* widget) const
{
    std::vector<QWidget*> out;
    if (!widget)
        return out;
    for (QWidget* p = widget->parentWidget(); p && p != m_form; p = p->parentWidget())
        out.push_back(p);
    return out;
}

bool FocusTracker::fire(std::map<QWidget*, std::function<void()>>& handlers, QWidget* widget)
{
    const auto it = handlers.find(widget);
    // No handler counts as success, so the sequence goes on to the next widget.
    if (it == handlers.end() || !it->second)
        return true;
    const auto handler = it->second; // a handler may replace itself
    return hostfw::runGuarded(handler);
}

void FocusTracker::focusChanged(QWidget*, QWidget* now)
{
    if (m_running || !inForm(now))
        return; // moves made by handlers, and focus outside the form, fire nothing
    if (qobject_cast<QMenuBar*>(now))
        return; // a menu bar taking the keys (Alt+letter) is a menu, not a control entered
    QWidget* to = outerWidget(now);
    QWidget* from = m_current;
    if (to == from)
        return;

    m_running = true;
    // The lambda lets an aborting handler leave the sequence early and still reach the reset of
    // m_running below.
    [&] {
        if (from) {
            if (!fire(m_exit, from))
                return;
            for (QWidget* c : containersOf(from)) {
                // Containers come innermost first, so the first one that also holds the target
                // ends the walk: its parents hold it too. From A in panel P to B in panel Q, both
                // in G, this fires exit of A and P, then enter of Q and B; G fires nothing.
                if (holds(c, to))
                    break;
                if (!fire(m_exit, c))
                    return;
            }
        }
        std::vector<QWidget*> entering;
        for (QWidget* c : containersOf(to)) {
            // With no previous widget, every container of the target is entered, up to but not
            // including the form.
            if (from && holds(c, from))
                break;
            entering.push_back(c);
        }
        std::reverse(entering.begin(), entering.end());
        for (QWidget* c : entering)
            if (!fire(m_enter, c))
                return;
        fire(m_enter, to);
    }();
    m_running = false;

    // Whatever the handlers did with the focus, the form's focus widget now is the current one.
    QWidget* focus = m_form ? m_form->window()->focusWidget() : nullptr;
    // If a validation put the focus back on A, A stays current and its exit fires again at the
    // next attempt to leave. The target is kept when the focus is now outside the form.
    m_current = inForm(focus) ? outerWidget(focus) : to;
}

} // namespace hostfw
