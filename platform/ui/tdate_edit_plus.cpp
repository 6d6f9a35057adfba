/*
 * Edits a month as masked text and turns it into dates on demand. The text is the only state:
 * GetDate parses it anew each time, and the other getters, the check and the colour build on that.
 * Buttons and arrow keys meet in stepMonths, which writes the new month back through SetDate.
 * Changes reported by the inner editor go to textChanged, which recolours the text first and then
 * calls the owner's handler.
 */
#include "platform/ui/tdate_edit_plus.h"

#include "platform/core/errors.h"
#include "platform/core/guard.h"
#include "platform/ui/spin_buttons.h"
#include "platform/ui/tmask_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>
#include <optional>
#include <utility>

namespace hostfw {

namespace {

const QString kMask = QStringLiteral("99/9999;1; ");
const QRgb kValidColor = qRgb(0, 0, 255);

// Month and year of a complete "MM/yyyy" text that names a possible month.
std::optional<std::pair<int, int>> monthOf(const QString& text)
{
    // Both the length and the slash are checked before the digits are read: "02/2024" gives (2,
    // 2024), while "13/2024" and "2 /2024" give nothing.
    if (text.size() != 7 || text.at(2) != QLatin1Char('/'))
        return std::nullopt;
    for (int i : {0, 1, 3, 4, 5, 6})
        if (!text.at(i).isDigit())
            return std::nullopt;
    const int month = text.left(2).toInt();
    const int year = text.mid(3).toInt();
    if (month < 1 || month > 12 || year < 1 || year > 9999)
        return std::nullopt;
    return std::make_pair(month, year);
}

} // namespace

TDateEditPlus::TDateEditPlus(QWidget* parent)
    : QWidget(parent), m_edit(new TMaskEdit(this)), m_up(new QToolButton(this)),
      m_down(new QToolButton(this))
{
    m_edit->setEditMask(kMask);
    layOutWithSpinButtons(this, m_edit, m_up, m_down);

    // Wide enough for "MM/yyyy" and no more.
    m_edit->setMinimumWidth(m_edit->fontMetrics().horizontalAdvance(QStringLiteral("00/00000"))
                            + 12);
    setFocusProxy(m_edit);
    setFocusPolicy(m_edit->focusPolicy());
    // Key presses go to the inner editor, which has the focus, so the arrow keys must be caught
    // there.
    m_edit->installEventFilter(this);
    // Attached after the mask is set, so construction does not run the handler; the first
    // colouring is the explicit updateLook below.
    m_edit->onChange = [this] { textChanged(); };
    connect(m_up, &QToolButton::clicked, this,
            [this] { hostfw::runGuarded([this] { stepMonths(1); }); });
    connect(m_down, &QToolButton::clicked, this,
            [this] { hostfw::runGuarded([this] { stepMonths(-1); }); });
    updateLook();
}

QString TDateEditPlus::text() const
{
    return isBlank() ? QString() : m_edit->text();
}

void TDateEditPlus::setText(const QString& text)
{
    m_edit->setText(text);
}

void TDateEditPlus::clear()
{
    m_edit->setText(QString());
}

bool TDateEditPlus::isBlank() const
{
    // Digits decide, because the text of an unfilled mask can still hold its slash and blanks.
    for (QChar c : m_edit->text())
        if (c.isDigit())
            return false;
    return true;
}

hostfw::Date TDateEditPlus::GetDate() const
{
    const auto m = monthOf(m_edit->text());
    if (!m)
        return {};
    return hostfw::Date(m->second, m->first, 1);
}

QDate TDateEditPlus::date() const
{
    const hostfw::Date d = GetDate();
    return d.valid() ? QDate(d.year(), d.month(), d.day()) : QDate();
}

hostfw::Date TDateEditPlus::GetPrimDia() const
{
    return GetDate();
}

hostfw::Date TDateEditPlus::GetUltDia() const
{
    const hostfw::Date d = GetDate();
    return d.valid() ? d.lastOfMonth() : d;
}

void TDateEditPlus::SetDate(const hostfw::Date& day)
{
    if (!day.valid()) {
        clear();
        return;
    }
    // The day is lost here: 17 March 2024 shows as "03/2024" and reads back as 1 March.
    m_edit->setText(QString::fromStdString(day.format("mm/yyyy")));
}

void TDateEditPlus::setDate(const QDate& day)
{
    // QDate also covers years outside 1 to 9999, which four digits cannot show; they blank the
    // editor.
    if (!day.isValid() || day.year() < 1 || day.year() > 9999) {
        clear();
        return;
    }
    SetDate(hostfw::Date(day.year(), day.month(), day.day()));
}

void TDateEditPlus::CheckValidDate()
{
    if (isBlank() || GetDate().valid())
        return;
    // The focus moves before the abort, as nothing after AbortWith would run.
    setFocus(Qt::OtherFocusReason);
    hostfw::AbortWith("'" + m_edit->text().trimmed().toStdString() + "' não é um mês válido.");
}

void TDateEditPlus::stepMonths(int months)
{
    if (m_edit->isReadOnly() || !isEnabled())
        return;
    hostfw::Date from = GetDate();
    if (!from.valid()) {
        if (!isBlank())
            return; // a half-typed text is the user's; the check reports it
        from = hostfw::Date::today().firstOfMonth();
        // A blank editor first shows the current month itself; the next step moves away from it.
        months = 0;
    }
    // Months are counted in one running number so that years carry over: December 2024 is 24299,
    // one more is 24300, and 24300 / 12 = 2025 with remainder 0, which is January.
    const long index = from.year() * 12L + (from.month() - 1) + months;
    const long first = 1 * 12L;
    const long last = 9999 * 12L + 11;
    // Steps past 01/0001 or 12/9999 stay on that month.
    const long kept = std::clamp(index, first, last);
    SetDate(hostfw::Date(int(kept / 12), int(kept % 12) + 1, 1));
}

bool TDateEditPlus::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            const int step = key->key() == Qt::Key_Up ? 1 : -1;
            hostfw::runGuarded([this, step] { stepMonths(step); });
            // Consumed even if stepMonths changed nothing, so the inner editor does not see these
            // keys.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TDateEditPlus::textChanged()
{
    // Comes first, so the colour matches the text even if the handler fails.
    updateLook();
    if (onChange) {
        auto handler = onChange; // the handler may detach itself
        hostfw::runGuarded(handler);
    }
}

void TDateEditPlus::updateLook()
{
    // Starting from the editor's own palette leaves its other colours alone.
    QPalette p = m_edit->palette();
    const QPalette app = QApplication::palette();
    p.setColor(QPalette::Base, app.color(QPalette::ToolTipBase));
    const QColor ink = GetDate().valid() ? QColor(kValidColor) : app.color(QPalette::ToolTipText);
    p.setColor(QPalette::Text, ink);
    m_edit->setPalette(p);
}

} // namespace hostfw
