/*
 * Shows a box with a turning mark and a text over the centre of its parent, counting nested waits
 * in m_depth. The first busyShow() shows the box, starts the timer and sets the wait cursor; the
 * busyHide() that brings the count back to 0 undoes all three, so the calls must come in pairs.
 * Timer ticks move m_step on for paintEvent(), and a filter on the parent centres the box again
 * when the window is resized.
 */
#include "platform/ui/busy_overlay.h"

#include "platform/ui/accessibility.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTimer>

namespace hostfw {

namespace {

constexpr int kMarks = 12;

// Each kind of wait has its own colour: connecting, changing data, reading.
QColor kindColour(int kind)
{
    switch (kind) {
    case 0: return QColor(0, 96, 192);
    case 1: return QColor(192, 96, 0);
    default: return QColor(0, 128, 0);
    }
}

} // namespace

BusyOverlay::BusyOverlay(QWidget* mainWindow) : QWidget(mainWindow), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("busyOverlay"));
    accessibility::install();
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setFocusPolicy(Qt::NoFocus);
    hide();
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, &BusyOverlay::advance);
    if (mainWindow)
        mainWindow->installEventFilter(this);
}

void BusyOverlay::busyShow(int kind, const QString& text)
{
    ++m_depth;
    // Taken at every depth: a nested wait's kind and text replace the outer ones, and place() then
    // fits the box to the new text.
    m_kind = kind;
    m_text = text;
    place();
    if (m_depth == 1) {
        show();
        raise();
        m_timer->start();
        // Qt keeps override cursors on a stack, so this push at depth 1 is matched by one restore
        // at the last hide.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // Read out at once: the focus stays where it was while the call waits.
    accessibility::announce(this);
    // The caller blocks next: draw now, without running other events.
    repaint();
}

void BusyOverlay::busyHide()
{
    // A hide without a show is ignored; otherwise the count would go negative and a cursor set by
    // someone else would be popped.
    if (m_depth == 0)
        return;
    if (--m_depth > 0)
        return;
    m_timer->stop();
    hide();
    QApplication::restoreOverrideCursor();
    if (parentWidget())
        parentWidget()->repaint();
}

QSize BusyOverlay::sizeHint() const
{
    const QFontMetrics fm(font());
    const int textW = qMax(fm.horizontalAdvance(m_text), fm.averageCharWidth() * 12);
    const int h = qMax(fm.height() * 3, 48);
    // The left h by h square holds the mark and the text starts after it, as paintEvent() lays
    // them out. A text 100 wide at h = 48 gives a box of 172 by 48.
    return QSize(h + textW + 24, h);
}

void BusyOverlay::place()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    const QSize s = sizeHint().boundedTo(host->size());
    move((host->width() - s.width()) / 2, (host->height() - s.height()) / 2);
    resize(s);
}

void BusyOverlay::advance()
{
    m_step = (m_step + 1) % kMarks;
    update();
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Resizes while hidden need no work, since busyShow() places the box anyway.
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_depth > 0)
        place();
    return QWidget::eventFilter(watched, event);
}

void BusyOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(palette().color(QPalette::Window));
    p.drawRoundedRect(box, 6, 6);

    // The turning mark: twelve spokes, the leading one darkest.
    const qreal side = height();
    const QPointF centre(side / 2, side / 2);
    const qreal outer = side * 0.36;
    const qreal inner = side * 0.18;
    const QColor base = kindColour(m_kind);
    for (int i = 0; i < kMarks; ++i) {
        QColor c = base;
        // Adding kMarks keeps the remainder from going negative. At step 0 spoke 11 is opaque
        // (11/11) and spoke 0 faintest (0.15); at step 1 spoke 0 is the opaque one, so the dark
        // end moves clockwise.
        c.setAlphaF(0.15 + 0.85 * ((i + kMarks - m_step) % kMarks) / qreal(kMarks - 1));
        p.setPen(QPen(c, qMax(2.0, side / 16), Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.translate(centre);
        p.rotate(i * 360.0 / kMarks);
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        p.restore();
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(side, 0, width() - side - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
               m_text);
}

} // namespace hostfw
