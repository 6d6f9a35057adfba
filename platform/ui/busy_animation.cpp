/*
 * Draws a folder with a lens circling over it and turns the lens from a timer. start() rewinds to
 * frame 0, runs the timer and paints at once; each tick passes through advance(), which moves
 * m_frame on and asks for a paint, and paintEvent() works out the lens position from m_frame and
 * m_stopFrame. stop() rewinds to frame 0 too, so the resting picture is the loop's first one.
 */
#include "platform/ui/busy_animation.h"

#include "platform/ui/accessibility.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace hostfw {

namespace {

constexpr int kWidth = 48;
constexpr int kHeight = 50;

void drawFolder(QPainter& p)
{
    p.setPen(QPen(QColor(128, 96, 0), 1));
    p.setBrush(QColor(240, 200, 80));
    QPainterPath folder;
    folder.moveTo(4, 16);
    folder.lineTo(16, 16);
    folder.lineTo(19, 20);
    folder.lineTo(44, 20);
    folder.lineTo(44, 44);
    folder.lineTo(4, 44);
    folder.closeSubpath();
    p.drawPath(folder);
    // A sheet standing out of the folder.
    p.setPen(QPen(QColor(96, 96, 96), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(10, 8, 24, 28));
    p.setPen(QPen(QColor(160, 160, 160), 1));
    for (int y = 13; y <= 29; y += 4)
        p.drawLine(QPointF(13, y), QPointF(31, y));
    p.setPen(QPen(QColor(128, 96, 0), 1));
    p.setBrush(QColor(250, 215, 100));
    p.drawRect(QRectF(4, 26, 40, 18));
}

void drawLens(QPainter& p, QPointF centre)
{
    const qreal r = 7;
    p.setPen(QPen(QColor(60, 60, 60), 3, Qt::SolidLine, Qt::RoundCap));
    const QPointF handle = centre + QPointF(r * 0.7, r * 0.7);
    p.drawLine(handle, handle + QPointF(7, 7));
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(180, 220, 255, 170));
    p.drawEllipse(centre, r, r);
    p.setPen(QPen(Qt::white, 1.5));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this runs
    // from the top 70 degrees to the left, a highlight on the upper left of the glass.
    p.drawArc(QRectF(centre.x() - r + 2, centre.y() - r + 2, r, r), 90 * 16, 70 * 16);
}

} // namespace

BusyAnimation::BusyAnimation(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    accessibility::install();
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer->setInterval(60);
    connect(m_timer, &QTimer::timeout, this, &BusyAnimation::advance);
}

void BusyAnimation::start()
{
    m_frame = 0;
    m_timer->start();
    repaint();
    accessibility::announce(this);
}

void BusyAnimation::stop()
{
    m_timer->stop();
    m_frame = 0;
    update();
}

void BusyAnimation::setActive(bool active)
{
    if (active)
        start();
    else
        stop();
}

bool BusyAnimation::active() const { return m_timer->isActive(); }

// A negative frame becomes 0, which keeps the divisor m_stopFrame + 1 in paintEvent() at 1 or
// more.
void BusyAnimation::setStopFrame(int frame) { m_stopFrame = qMax(0, frame); }

int BusyAnimation::interval() const { return m_timer->interval(); }

void BusyAnimation::setInterval(int msecs) { m_timer->setInterval(qMax(1, msecs)); }

QSize BusyAnimation::sizeHint() const { return QSize(kWidth, kHeight); }

void BusyAnimation::advance()
{
    // Compared with >= because setStopFrame() may drop the limit below the current frame in
    // mid-loop. A stop frame of 23 gives 24 frames, 0 to 23.
    m_frame = m_frame >= m_stopFrame ? 0 : m_frame + 1;
    update();
}

void BusyAnimation::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawFolder(p);
    // The lens goes once round the sheet per loop of the frames.
    const double turn = 2 * std::numbers::pi * m_frame / (m_stopFrame + 1);
    // Frame 0 puts the lens at (31, 20); with 24 frames, frame 6 is a quarter turn and puts it at
    // (22, 27), clockwise since y grows downwards.
    drawLens(p, QPointF(22 + 9 * std::cos(turn), 20 + 7 * std::sin(turn)));
}

} // namespace hostfw
