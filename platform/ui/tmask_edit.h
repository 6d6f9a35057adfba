#pragma once

#include <QLineEdit>

#include <functional>

namespace hostfw {

// The host's masked edit. An edit mask "<mask>;<save>;<blank>" as the host writes it:
//   mask characters: 'a' letter or digit, optional; 'A' the same, required; 'l' / 'L' letter;
//   '9' digit, optional; '0' digit, required; 'c' / 'C' any character; '>' upper-cases and
//   '<' lower-cases what follows; any other character is a literal kept in place.
//   save: '0' keeps only what was typed in text() (no blanks, no literals); anything else
//   keeps the whole masked text, unfilled places as the blank character.
// Without a mask it is a plain edit. Typed characters go through onKeyPress first.
class TMaskEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TMaskEdit(QWidget* parent = nullptr);

    void setEditMask(const QString& mask);
    QString editMask() const { return m_maskText; }
    // With a mask the shorter of this and the mask's places limits typing.
    void setMaxLength(int length);
    int maxLength() const { return m_maxLength; }

    // Sets the text; with a keeping mask it is brought to the mask's form (blanks filled in).
    void setText(const QString& text);

    // Runs before a typed character (also backspace as QChar(8) and Enter as QChar(13)) is
    // taken; set key to QChar() to discard it, or change it. Guarded.
    std::function<void(QChar& key)> onKeyPress;
    // Runs on every change of the text, typed or set. Guarded. May be detached (nullptr) and
    // attached again by the handlers.
    std::function<void()> onChange;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Place {
        QChar kind;   // mask character, or 0 for a literal
        QChar literal;
        int caseMode; // -1 lower, 0 as typed, 1 upper
    };
    bool keepsBlanks() const { return m_hasMask && m_save != QLatin1Char('0'); }
    int placeCount() const;
    bool accepts(const Place& place, QChar c) const;
    QChar applyCase(const Place& place, QChar c) const;
    QString normalised(const QString& text) const;
    // With a keeping mask: the first place still holding the blank (-1 when all are filled).
    int firstEmptyPlace() const;
    void moveToFirstEmptyPlace();
    void typeChar(QChar c);
    void eraseBack();
    void eraseForward();
    void textChangedHandler();

    QString m_maskText;
    bool m_hasMask = false;
    QChar m_save = QLatin1Char('1');
    QChar m_blank = QLatin1Char(' ');
    std::vector<Place> m_places;
    int m_maxLength = 32767;
    bool m_normalising = false;
};

} // namespace hostfw
