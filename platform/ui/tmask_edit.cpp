#include "platform/ui/tmask_edit.h"

#include "platform/core/guard.h"
#include "platform/ui/focus_back_select.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QValidator>

namespace hostfw {

namespace {

// Keeps pasted or otherwise inserted text to what typing could produce, for a mask that keeps
// only the typed characters. The edit upper- or lower-cases through fixup in validate.
class TypedTextValidator : public QValidator {
public:
    using Check = std::function<bool(int pos, QChar& c)>;
    TypedTextValidator(Check check, QObject* parent) : QValidator(parent), m_check(check) {}

    State validate(QString& input, int&) const override
    {
        // Each character is checked against the place at its own index, and one failure refuses
        // the whole insertion: pasting "12a" over three digit places adds nothing. Empty text
        // passes, so the edit can be cleared.
        for (int i = 0; i < input.size(); ++i) {
            QChar c = input[i];
            if (!m_check(i, c))
                return Invalid;
            // The check may have changed the case of c; QLineEdit takes over the modified input.
            input[i] = c;
        }
        return Acceptable;
    }

private:
    Check m_check;
};

} // namespace

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent)
{
    QLineEdit::setMaxLength(m_maxLength);
    connect(this, &QLineEdit::textChanged, this, &TMaskEdit::textChangedHandler);
    selectWholeTextWhenFocusIsGiven(*this);
}

void TMaskEdit::setEditMask(const QString& mask)
{
    m_maskText = mask;
    m_places.clear();
    m_hasMask = !mask.isEmpty();
    m_save = QLatin1Char('1');
    m_blank = QLatin1Char(' ');
    setValidator(nullptr);
    // An empty mask leaves a plain edit, with the settings of the earlier mask already reset and
    // the text untouched.
    if (!m_hasMask)
        return;

    // "<mask>;<save>;<blank>": the last two parts are optional.
    QString body = mask;
    const QStringList parts = mask.split(QLatin1Char(';'));
    // Only the last two parts are cut off, so a semicolon inside the mask survives: "00;00;1;_"
    // gives the body "00;00", save '1' and blank '_'.
    if (parts.size() >= 3) {
        body = parts.mid(0, parts.size() - 2).join(QLatin1Char(';'));
        const QString save = parts.at(parts.size() - 2);
        const QString blank = parts.at(parts.size() - 1);
        if (!save.isEmpty())
            m_save = save.at(0);
        if (!blank.isEmpty())
            m_blank = blank.at(0);
    }
    // A case switch takes no place itself and holds until the next one: ">LL<ll" gives two
    // upper-case places, then two lower-case ones.
    int caseMode = 0;
    for (int i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c == QLatin1Char('>')) { caseMode = 1; continue; }
        if (c == QLatin1Char('<')) { caseMode = -1; continue; }
        // A backslash makes the next character a literal even if it is a mask character: "\A0" is
        // a fixed A and one digit. A backslash at the very end is itself a literal.
        if (c == QLatin1Char('\\') && i + 1 < body.size()) {
            m_places.push_back({QChar(), body.at(++i), 0});
            continue;
        }
        if (QStringLiteral("aAlL90cC").contains(c))
            m_places.push_back({c, QChar(), caseMode});
        else
            m_places.push_back({QChar(), c, 0});
    }
    if (!keepsBlanks()) {
        setValidator(new TypedTextValidator(
            [this](int pos, QChar& c) {
                const int limit = placeCount();
                if (pos >= limit)
                    return false;
                const Place& place = m_places[size_t(pos)];
                if (!accepts(place, c))
                    return false;
                c = applyCase(place, c);
                return true;
            },
            this));
    }
    // Brings the current text to the new mask; with "00/00;1;_" an empty edit becomes "__/__".
    setText(text());
}

void TMaskEdit::setMaxLength(int length)
{
    m_maxLength = length > 0 ? length : 32767;
    // A keeping mask needs its full length in the edit, blanks included, so there the limit acts
    // in typeChar and firstEmptyPlace instead.
    if (!keepsBlanks())
        QLineEdit::setMaxLength(m_maxLength);
}

void TMaskEdit::setText(const QString& text)
{
    // QLineEdit::setText is not virtual: a call through a QLineEdit pointer skips this and is
    // corrected in textChangedHandler.
    QLineEdit::setText(normalised(text));
}

int TMaskEdit::placeCount() const
{
    if (!m_hasMask)
        return m_maxLength;
    int places = 0;
    for (const Place& p : m_places)
        if (!p.kind.isNull())
            ++places;
    if (keepsBlanks())
        return int(m_places.size());
    return qMin(places, m_maxLength);
}

bool TMaskEdit::accepts(const Place& place, QChar c) const
{
    if (place.kind.isNull())
        return c == place.literal;
    switch (place.kind.toLatin1()) {
    case 'a': case 'A': return c.isLetterOrNumber();
    case 'l': case 'L': return c.isLetter();
    case '9': case '0': return c.isDigit();
    default: return c.isPrint();
    }
}

QChar TMaskEdit::applyCase(const Place& place, QChar c) const
{
    if (place.caseMode > 0)
        return c.toUpper();
    if (place.caseMode < 0)
        return c.toLower();
    return c;
}

// The text in the form the edit holds: with a keeping mask, one character per place (the
// literals in place, blanks where nothing fits); otherwise as given.
QString TMaskEdit::normalised(const QString& text) const
{
    if (!keepsBlanks())
        return text;
    QString out;
    // Text is matched by index and should bring its literals along: for "00/00" with blank '_',
    // "12/34" stays whole, while "1234" becomes "12/4_" because the literal takes the place of the
    // 3. Surplus text is dropped.
    for (size_t i = 0; i < m_places.size(); ++i) {
        const Place& place = m_places[i];
        const QChar c = int(i) < text.size() ? text.at(int(i)) : m_blank;
        if (place.kind.isNull())
            out += place.literal;
        else if (c != m_blank && accepts(place, c))
            out += applyCase(place, c);
        else
            out += m_blank;
    }
    return out;
}

void TMaskEdit::keyPressEvent(QKeyEvent* event)
{
    QChar key;
    const bool backspace = event->key() == Qt::Key_Backspace;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (backspace)
        key = QChar(8);
    else if (enter)
        key = QChar(13);
    else if (!shortcut && !event->text().isEmpty() && event->text().at(0).isPrint())
        key = event->text().at(0);

    // A null key means navigation, a shortcut or another key without a printable character. Those,
    // and all keys of a read-only edit, go to QLineEdit without reaching onKeyPress.
    if (key.isNull() || isReadOnly()) {
        // QLineEdit's own Delete would pull the rest left across the literals: "12/34" would lose
        // its 1 and be repaired to "2_/4_".
        if (keepsBlanks() && event->key() == Qt::Key_Delete && !isReadOnly()) {
            eraseForward();
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (onKeyPress) {
        bool ok = hostfw::runGuarded([&] { onKeyPress(key); });
        // A handler that fails or clears the key discards it; accepting the event keeps it from
        // travelling on to the parent widget.
        if (!ok || key.isNull()) {
            event->accept();
            return;
        }
    }
    if (key == QChar(8)) {
        if (keepsBlanks())
            eraseBack();
        else
            QLineEdit::keyPressEvent(event);
        return;
    }
    if (key == QChar(13)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Types key rather than the event's text, so a character replaced by onKeyPress takes effect.
    typeChar(key);
    event->accept();
}

int TMaskEdit::firstEmptyPlace() const
{
    const QString t = text();
    // Places beyond maxLength are left out, since typeChar would refuse them.
    const int limit = qMin(int(m_places.size()), m_maxLength);
    for (int i = 0; i < limit && i < t.size(); ++i)
        if (!m_places[size_t(i)].kind.isNull() && t.at(i) == m_blank)
            return i;
    return -1;
}

// A keeping mask's text is full of blanks, so a click or a focus that is not a Tab would
// leave the cursor past the places to fill, where nothing can be typed.
void TMaskEdit::moveToFirstEmptyPlace()
{
    const int empty = firstEmptyPlace();
    // The cursor only moves left: in "12/__" it goes from 5 to 3, but stays at 1 if put there to
    // correct a digit. A selection is left alone.
    if (empty >= 0 && !hasSelectedText() && cursorPosition() > empty)
        setCursorPosition(empty);
}

void TMaskEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (!keepsBlanks())
        return;
    switch (event->reason()) {
    case Qt::MouseFocusReason:
        return; // the click places the cursor (mousePressEvent)
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        // Back from another window or a menu: keep what was typed (after a check's message
        // the whole text is already selected, and stays so).
        moveToFirstEmptyPlace();
        return;
    default:
        selectAll(); // as on Tab, also when a check puts the focus back
        return;
    }
}

void TMaskEdit::mousePressEvent(QMouseEvent* event)
{
    // QLineEdit has to place the cursor first, or it would override the correction. A Shift-click
    // extends a selection and is left as it is.
    QLineEdit::mousePressEvent(event);
    if (keepsBlanks() && event->button() == Qt::LeftButton
        && !(event->modifiers() & Qt::ShiftModifier))
        moveToFirstEmptyPlace();
}

void TMaskEdit::typeChar(QChar c)
{
    if (!m_hasMask) {
        insert(QString(c)); // maxLength applies
        return;
    }
    if (!keepsBlanks()) {
        // The validator checks the place and cases the character.
        insert(QString(c));
        return;
    }
    QString t = text();
    int pos = hasSelectedText() ? selectionStart() : cursorPosition();
    // Typing over a selection blanks its places but keeps its literals, and the new character goes
    // in at the selection's start.
    if (hasSelectedText()) {
        const int end = pos + selectedText().size();
        for (int i = pos; i < end && i < t.size(); ++i)
            if (!m_places[size_t(i)].kind.isNull())
                t[i] = m_blank;
    }
    // Literals are stepped over, as the cursor does in the host's masked edit.
    while (pos < int(m_places.size()) && m_places[size_t(pos)].kind.isNull())
        ++pos;
    const int limit = qMin(int(m_places.size()), m_maxLength);
    // A refused character returns before the copy is written back, so the selected text is still
    // there.
    if (pos >= limit || !accepts(m_places[size_t(pos)], c))
        return;
    t[pos] = applyCase(m_places[size_t(pos)], c);
    // setText puts the cursor at the end and runs onChange before it returns, hence the explicit
    // position afterwards. Typing 5 at position 2 of "__/__" gives "__/5_" with the cursor at 4.
    QLineEdit::setText(t);
    setCursorPosition(pos + 1);
}

void TMaskEdit::eraseBack()
{
    QString t = text();
    if (hasSelectedText()) {
        eraseForward();
        return;
    }
    int pos = cursorPosition();
    // Literals to the left are skipped: from position 3 in "12/3_" the 2 is blanked, giving
    // "1_/3_" with the cursor at 1.
    while (pos > 0 && m_places[size_t(pos - 1)].kind.isNull())
        --pos;
    if (pos == 0)
        return;
    t[pos - 1] = m_blank;
    QLineEdit::setText(t);
    setCursorPosition(pos - 1);
}

void TMaskEdit::eraseForward()
{
    QString t = text();
    int from = cursorPosition();
    int to = from + 1;
    if (hasSelectedText()) {
        from = selectionStart();
        to = from + int(selectedText().size());
    }
    // Erasing on a literal changes nothing, and at the end of the text the loop does not run.
    for (int i = from; i < to && i < t.size(); ++i)
        if (!m_places[size_t(i)].kind.isNull())
            t[i] = m_blank;
    QLineEdit::setText(t);
    setCursorPosition(from);
}

void TMaskEdit::textChangedHandler()
{
    if (m_normalising)
        return;
    if (keepsBlanks()) {
        // Text set through QLineEdit (a paste, a base-class setText) is brought to the mask.
        const QString fixed = normalised(text());
        if (fixed != text()) {
            const int pos = cursorPosition();
            // The inner setText signals textChanged again; the flag makes that nested call return,
            // so onChange runs once, with the corrected text.
            m_normalising = true;
            QLineEdit::setText(fixed);
            setCursorPosition(qMin(pos, int(fixed.size())));
            m_normalising = false;
        }
    }
    if (onChange) {
        // Copy: the handler may detach itself.
        auto handler = onChange;
        hostfw::runGuarded(handler);
    }
}

} // namespace hostfw
