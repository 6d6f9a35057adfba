/*
 * Builds a number field from a line edit and two tool buttons. Button clicks and the Up and Down
 * keys meet in stepBy, which goes through setValue and so through the bounds, while typed keys are
 * caught by an event filter before the line edit sees them. The line edit's text is the only copy
 * of the value, so typing, stepping and setText all reach onChange through its textChanged signal.
 */
#include "platform/ui/tspin_edit.h"

#include "platform/core/guard.h"
#include "platform/ui/focus_back_select.h"
#include "platform/ui/spin_buttons.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace hostfw {

TSpinEdit::TSpinEdit(QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_up(new QToolButton(this)),
      m_down(new QToolButton(this))
{
    layOutWithSpinButtons(this, m_edit, m_up, m_down);

    setFocusProxy(m_edit);
    // A plain QWidget takes no focus by default; with the edit's own policy this one is reached by
    // Tab and click as a line edit is.
    setFocusPolicy(m_edit->focusPolicy());
    m_edit->installEventFilter(this);
    selectWholeTextWhenFocusIsGiven(*m_edit);
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        if (onChange) {
            auto handler = onChange; // the handler may detach itself
            hostfw::runGuarded(handler);
        }
    });
}

QString TSpinEdit::text() const
{
    return m_edit->text();
}

void TSpinEdit::setText(const QString& text)
{
    m_edit->setText(text);
}

int TSpinEdit::value() const
{
    bool ok = false;
    // Empty text and digits beyond the int range fail the conversion too and count as 0.
    const int v = m_edit->text().trimmed().toInt(&ok);
    return ok ? v : 0;
}

void TSpinEdit::setValue(int value)
{
    // With bounds 1 and 10, 15 becomes 10. qBound needs a minimum no greater than the maximum.
    // Typing and setText do not pass here, so the text can lie outside the bounds until the next
    // step.
    if (bounded())
        value = qBound(m_minValue, value, m_maxValue);
    m_edit->setText(QString::number(value));
}

void TSpinEdit::setMaxLength(int length)
{
    // A negative length becomes 0, which eventFilter takes as no limit.
    m_maxLength = qMax(0, length);
}

void TSpinEdit::stepBy(int steps)
{
    // Added in 64 bits so that the sum cannot overflow: 2147483647 plus 1 is clamped back to
    // 2147483647.
    const long long next = static_cast<long long>(value()) + steps;
    const long long clamped = std::clamp<long long>(next, std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max());
    setValue(static_cast<int>(clamped));
}

// Typing admits digits only and at most maxLength characters; the arrows step the value.
bool TSpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (m_edit->isReadOnly())
        return false;
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
        stepBy(key->key() == Qt::Key_Up ? 1 : -1);
        return true;
    }
    QChar c;
    if (key->key() == Qt::Key_Backspace)
        c = QChar(8);
    else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        c = QChar(13);
    else if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
             && !key->text().isEmpty() && key->text().at(0).isPrint())
        c = key->text().at(0);
    if (c.isNull())
        return false; // navigation and shortcuts go to the edit
    if (onKeyPress) {
        // The handler has c by reference: a digit put in its place is what gets inserted below,
        // and a null one drops the key, as does a false from runGuarded.
        const bool ok = hostfw::runGuarded([&] { onKeyPress(c); });
        if (!ok || c.isNull())
            return true;
    }
    if (c == QChar(8) || c == QChar(13))
        return false;
    if (!c.isDigit())
        return true;
    // The insert replaces the selection, so selected characters do not count: with a maximum of 4,
    // "1234" with "23" selected keeps 2 and still admits a digit.
    const int kept = int(m_edit->text().size() - m_edit->selectedText().size());
    if (m_maxLength > 0 && kept >= m_maxLength)
        return true;
    m_edit->insert(QString(c));
    return true;
}

} // namespace hostfw
