#include "platform/ui/accessibility.h"

#include "platform/ui/busy_animation.h"
#include "platform/ui/busy_overlay.h"
#include "platform/ui/tbtn_pesquisa.h"
#include "platform/ui/tbutton_flat.h"
#include "platform/ui/tdb_calendar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>

namespace hostfw::accessibility {

namespace {

// Set on the widgets whose accessible name this file gave, so a new pass recomputes it.
constexpr const char* kAutoName = "hostfwAutoAccessibleName";
// Set by makeCodeLookupRow on the name edit: the code field it shows the name of.
constexpr const char* kNameOf = "hostfwNameOfCode";

QString firstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool isAuto(const QWidget* w)
{
    return w->property(kAutoName).toBool();
}

void setAutoName(QWidget* w, const QString& name)
{
    if (name.isEmpty())
        return;
    w->setProperty(kAutoName, true);
    if (w->accessibleName() != name)
        w->setAccessibleName(name);
}

// The layout of w's parent (or one nested in it) that holds w, and w's index in it.
QLayout* layoutHolding(QLayout* layout, QWidget* w, int& index)
{
    if (!layout)
        return nullptr;
    const int at = layout->indexOf(w);
    if (at >= 0) {
        index = at;
        return layout;
    }
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout())
            if (QLayout* found = layoutHolding(inner, w, index))
                return found;
    return nullptr;
}

QLabel* usableLabel(QLayoutItem* item, QWidget* w)
{
    if (!item)
        return nullptr;
    auto* label = qobject_cast<QLabel*>(item->widget());
    if (!label || label->text().trimmed().isEmpty())
        return nullptr;
    if (label->buddy() && label->buddy() != w)
        return nullptr;
    return label;
}

// The label a sighted user reads as the control's: before it in a row or column of a box
// layout, to its left or above it in a grid, or the form layout's label of the field.
QLabel* labelInLayout(QWidget* w)
{
    QWidget* parent = w->parentWidget();
    if (!parent)
        return nullptr;
    int index = -1;
    QLayout* layout = layoutHolding(parent->layout(), w, index);
    if (!layout)
        return nullptr;
    if (auto* form = qobject_cast<QFormLayout*>(layout))
        return qobject_cast<QLabel*>(form->labelForField(w));
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, col = 0, rowSpan = 0, colSpan = 0;
        grid->getItemPosition(index, &row, &col, &rowSpan, &colSpan);
        if (col > 0)
            if (QLabel* left = usableLabel(grid->itemAtPosition(row, col - 1), w))
                return left;
        if (row > 0)
            return usableLabel(grid->itemAtPosition(row - 1, col), w);
        return nullptr;
    }
    if (qobject_cast<QBoxLayout*>(layout)) {
        for (int i = index - 1; i >= 0; --i) {
            QLayoutItem* item = layout->itemAt(i);
            if (item->spacerItem())
                continue; // spacing between a label and its field
            return usableLabel(item, w);
        }
    }
    return nullptr;
}

// Controls named after a label: what the user types into, picks from or reads as a whole.
bool takesLabel(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
           || qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w)
           || qobject_cast<const TDBCalendar*>(w) || qobject_cast<const BusyAnimation*>(w);
}

// The title of the group box, tab page or window the widget lies in.
QString contextTitle(QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* box = qobject_cast<QGroupBox*>(p); box && !box->title().isEmpty())
            return QString(box->title()).remove(QLatin1Char('&'));
        if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(w) && !tabs->tabText(i).isEmpty())
                    return QString(tabs->tabText(i)).remove(QLatin1Char('&'));
        }
        if (p->isWindow() || qobject_cast<QMdiSubWindow*>(p->parentWidget()))
            if (!p->windowTitle().isEmpty())
                return p->windowTitle();
    }
    return w->window()->windowTitle();
}

void nameButton(QAbstractButton* b)
{
    if (!b->text().isEmpty())
        return;
    // A flat button's tool tip also names its key, which is not part of what the button is.
    auto* flat = qobject_cast<TButtonFlat*>(b);
    QString name = firstLine(flat ? flat->hint() : b->toolTip());
    if (auto* lookup = qobject_cast<TBtnPesquisa*>(b)) {
        // "Pesquisar" alone does not say what for: the field it searches, or its group.
        const QString what =
            lookup->associate() ? nameOf(lookup->associate()) : contextTitle(lookup);
        if (!what.isEmpty())
            name = name.isEmpty() ? what : name + QLatin1Char(' ') + what;
    }
    setAutoName(b, name);
}

bool focusable(const QWidget* w)
{
    return w->focusPolicy() != Qt::NoFocus;
}

// Busy indicators speak as what they are: the main window's box as a status line, the
// screen's own picture as an animation named by the text beside it.
class IndicatorAccessible : public QAccessibleWidget {
public:
    IndicatorAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            if (auto* overlay = qobject_cast<BusyOverlay*>(widget()))
                return overlay->text().isEmpty() ? QStringLiteral("Aguarde") : overlay->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = true;
        if (auto* animation = qobject_cast<BusyAnimation*>(widget()))
            s.busy = animation->active();
        return s;
    }
};

QAccessibleInterface* indicatorFactory(const QString& key, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (key == QLatin1String("hostfw::BusyOverlay"))
        return new IndicatorAccessible(w, QAccessible::StatusBar);
    if (key == QLatin1String("hostfw::BusyAnimation"))
        return new IndicatorAccessible(w, QAccessible::Animation);
    return nullptr;
}

// A screen shown in the MDI area or a window of its own: name its controls once it is built
// (ShowToParent comes after the widget's own show handling, where forms build late parts).
class Namer : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::ShowToParent:
            if (w->isWindow() || qobject_cast<QMdiSubWindow*>(w->parentWidget()))
                nameControls(w);
            break;
        case QEvent::ToolTipChange:
            if (isAuto(w))
                if (auto* b = qobject_cast<QAbstractButton*>(w))
                    nameButton(b);
            break;
        default: break;
        }
        return false;
    }
};

} // namespace

QString nameOf(QWidget* widget)
{
    if (!widget)
        return {};
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

void nameControls(QWidget* root)
{
    if (!root)
        return;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    // The names this file gave are worked out again: labels and tool tips may have changed.
    for (QWidget* w : all)
        if (isAuto(w))
            w->setAccessibleName(QString());

    // A message box is an alert named by its title: its text describes it, so a screen
    // reader reads both when it appears.
    if (auto* box = qobject_cast<QMessageBox*>(root);
        box && (box->accessibleDescription().isEmpty() || box->property(kAutoName).toBool())) {
        QString text = box->text();
        if (!box->informativeText().isEmpty())
            text += QLatin1Char('\n') + box->informativeText();
        box->setProperty(kAutoName, true);
        box->setAccessibleDescription(text);
    }

    // Fields after their labels (a name beside a code is named after the code below).
    QSet<QWidget*> labelled;
    for (QWidget* w : all)
        if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
            labelled.insert(label->buddy());
    // An editor inside a control (a spin box's line edit) is named after the control, below.
    QSet<QWidget*> inner;
    for (QWidget* w : all)
        if (w->focusProxy() && w->focusProxy() != w)
            inner.insert(w->focusProxy());
    for (QWidget* w : all) {
        if (!takesLabel(w) || !w->accessibleName().isEmpty() || labelled.contains(w)
            || inner.contains(w) || w->property(kNameOf).isValid())
            continue;
        if (QLabel* label = labelInLayout(w)) {
            label->setBuddy(w);
            labelled.insert(w);
        }
    }
    // A field with no label is read by the group or page it lies in.
    for (QWidget* w : all)
        if (takesLabel(w) && focusable(w) && !labelled.contains(w) && !inner.contains(w)
            && nameOf(w).isEmpty())
            setAutoName(w, !w->toolTip().isEmpty() ? firstLine(w->toolTip()) : contextTitle(w));
    // Names beside codes, then buttons (a look-up takes its field's name).
    for (QWidget* w : all) {
        if (!w->accessibleName().isEmpty())
            continue;
        if (auto* code = qobject_cast<QWidget*>(w->property(kNameOf).value<QObject*>())) {
            const QString name = nameOf(code);
            if (!name.isEmpty())
                setAutoName(w, name + QStringLiteral(", nome"));
        }
    }
    for (QWidget* w : all)
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->accessibleName().isEmpty())
            nameButton(b);
    // An editor inside a control (a spin box's line edit) is that control to the user.
    for (QWidget* w : all) {
        QWidget* proxy = w->focusProxy();
        if (proxy && proxy->accessibleName().isEmpty() && nameOf(proxy).isEmpty())
            setAutoName(proxy, nameOf(w));
    }
    // Tabs without text, then whatever can take the focus and is still nameless.
    for (QWidget* w : all) {
        auto* tabs = qobject_cast<QTabWidget*>(w);
        if (!tabs)
            continue;
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->tabText(i).isEmpty() || !tabs->tabBar()->accessibleTabName(i).isEmpty())
                continue;
            QWidget* page = tabs->widget(i);
            tabs->tabBar()->setAccessibleTabName(
                i, !page->windowTitle().isEmpty() ? page->windowTitle() : contextTitle(tabs));
        }
    }
    for (QWidget* w : all) {
        if (!focusable(w) || qobject_cast<QLabel*>(w) || qobject_cast<QTabBar*>(w)
            || !nameOf(w).isEmpty())
            continue;
        if (auto* tabs = qobject_cast<QTabWidget*>(w); tabs && tabs->currentIndex() >= 0) {
            const QString current = tabs->tabText(tabs->currentIndex()).isEmpty()
                                        ? tabs->tabBar()->accessibleTabName(tabs->currentIndex())
                                        : tabs->tabText(tabs->currentIndex());
            setAutoName(w, QString(current).remove(QLatin1Char('&')));
            continue;
        }
        setAutoName(w, !w->toolTip().isEmpty() ? firstLine(w->toolTip()) : contextTitle(w));
    }
}

void install()
{
    static Namer* namer = nullptr;
    if (namer || !qApp)
        return;
    namer = new Namer;
    namer->setParent(qApp);
    qApp->installEventFilter(namer);
    QAccessible::installFactory(indicatorFactory);
}

void announce(QWidget* widget)
{
    if (!widget || !QAccessible::isActive())
        return;
    QAccessibleEvent name(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    QAccessibleEvent alert(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

} // namespace hostfw::accessibility
