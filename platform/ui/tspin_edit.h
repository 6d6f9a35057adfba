#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

namespace hostfw {

// The host's spin edit: a line edit that admits digits only, with up and down buttons (and
// the arrow keys) stepping the value by one. Minimum and maximum both 0 means no bounds; the
// buttons then step without limit, past the maximum length, which only limits typing. The
// line edit is the focus proxy, so focus tracking and setFocus work on the spin edit itself.
class TSpinEdit : public QWidget {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    // The text as a number; text that is not a number counts as 0.
    int value() const;
    void setValue(int value);
    void setMaxLength(int length);
    int maxLength() const { return m_maxLength; }
    void setMinValue(int value) { m_minValue = value; }
    void setMaxValue(int value) { m_maxValue = value; }
    int minValue() const { return m_minValue; }
    int maxValue() const { return m_maxValue; }
    bool bounded() const { return m_minValue != 0 || m_maxValue != 0; }
    void stepBy(int steps);

    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

    // As TMaskEdit: runs before a typed character is taken (QChar() discards it). Guarded.
    std::function<void(QChar& key)> onKeyPress;
    // Runs on every change of the text (each keystroke, each step, each setText). Guarded.
    std::function<void()> onChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_maxLength = 0;
    int m_minValue = 0;
    int m_maxValue = 0;
};

} // namespace hostfw
