#pragma once

// Qt first: this moc cannot parse <compare> (from date.h) when it is the first library header
// it meets.
#include <QDate>
#include <QWidget>

#include "platform/core/date.h"

#include <functional>

class QToolButton;

namespace hostfw {

class TMaskEdit;

// The host's month editor: a month and a year typed as "MM/yyyy" (the day is not shown), or
// blank. The up and down buttons and the Up and Down keys step one month (a blank editor steps
// from the current month; a text that is not a month is left alone). A complete, possible month
// is drawn in blue on the info-tip background. The masked edit is the focus proxy, so focus
// tracking and setFocus work on the editor itself. UI thread only.
class TDateEditPlus : public QWidget {
    Q_OBJECT
public:
    explicit TDateEditPlus(QWidget* parent = nullptr);

    // "MM/yyyy" as typed (an unfilled place is a blank); "" while no digit is typed.
    QString text() const;
    void setText(const QString& text);
    void clear();

    // The first day of the month shown; an invalid Date when the text is blank or not a
    // possible month.
    hostfw::Date GetDate() const;
    QDate date() const;
    // The first and the last day of that month (29 February in a leap year); invalid as above.
    hostfw::Date GetPrimDia() const;
    hostfw::Date GetUltDia() const;
    // Shows the month of the day; an invalid Date blanks the editor.
    void SetDate(const hostfw::Date& day);
    void setDate(const QDate& day);

    // Passes when the text is blank or a possible month. Otherwise (an incomplete text, month
    // 00 or 13, year 0000) puts the focus here, shows the error and aborts (AbortWith).
    void CheckValidDate();
    bool isBlank() const;
    bool hasValidMonth() const { return GetDate().valid(); }

    void stepMonths(int months);

    TMaskEdit* lineEdit() const { return m_edit; }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

    // Runs on every change of the text (typed, stepped or set). Guarded.
    std::function<void()> onChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textChanged();
    void updateLook();

    TMaskEdit* m_edit;
    QToolButton* m_up;
    QToolButton* m_down;
};

} // namespace hostfw
