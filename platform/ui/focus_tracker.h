#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

class QWidget;

namespace hostfw {

// Enter and exit notifications for the controls and containers (panels) of one form, fed by
// QApplication::focusChanged. When the focus moves from A to B inside the form: exit of A,
// exit of each container of A that does not hold B (innermost first), enter of each container
// of B that did not hold A (outermost first), enter of B.
//
// Each handler runs guarded; one that aborts ends the sequence. Focus moves made while the
// sequence runs (a validation putting the focus back, a message dialog) fire nothing: at the
// end the widget that then has the form's focus becomes the current one. Focus leaving the
// form (a dialog, a popup, another window) or to the form's menu bar fires nothing, so coming
// back to the same widget fires nothing either. A widget whose focus proxy has the focus (a
// spin edit) counts as having it.
class FocusTracker : public QObject {
    Q_OBJECT
public:
    explicit FocusTracker(QWidget* form);

    void onEnter(QWidget* widget, std::function<void()> handler);
    void onExit(QWidget* widget, std::function<void()> handler);

    QWidget* form() const { return m_form; }
    // The widget inside the form that last took the focus, as the tracker counts it.
    QWidget* current() const { return m_current; }
    // True while a sequence of handlers runs.
    bool running() const { return m_running; }
    // The widget the tracker counts for a focus widget: the outermost widget whose focus
    // proxy chain ends in it.
    static QWidget* outerWidget(QWidget* focus);

private:
    void focusChanged(QWidget* old, QWidget* now);
    bool inForm(QWidget* widget) const;
    bool holds(QWidget* container, QWidget* widget) const;
    std::vector<QWidget*> containersOf(QWidget* widget) const; // innermost first
    bool fire(std::map<QWidget*, std::function<void()>>& handlers, QWidget* widget);
    void forget(QObject* widget);

    QPointer<QWidget> m_form;
    QPointer<QWidget> m_current;
    bool m_running = false;
    std::map<QWidget*, std::function<void()>> m_enter;
    std::map<QWidget*, std::function<void()>> m_exit;
};

} // namespace hostfw
