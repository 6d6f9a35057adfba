#include "host/app_icon.h"

#include "platform/core/delivery_colour.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace hostfw {

namespace {

QPixmap drawIcon(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = side / 16.0; // drawn on a 16 by 16 grid
    const QColor green(hostfw::kDeliveryGreen.red, hostfw::kDeliveryGreen.green,
                       hostfw::kDeliveryGreen.blue);
    const QRectF sheet(1 * u, 2.5 * u, 14 * u, 12.5 * u);
    QPainterPath outline;
    outline.addRoundedRect(sheet, 1.5 * u, 1.5 * u);
    p.fillPath(outline, Qt::white);
    // The header band, in the delivery-day green of the calendar screen.
    p.save();
    p.setClipPath(outline);
    p.fillRect(QRectF(sheet.left(), sheet.top(), sheet.width(), 3.5 * u), green);
    p.restore();
    p.setPen(QPen(QColor(60, 60, 60), qMax(1.0, 0.75 * u)));
    p.drawPath(outline);
    // Two rings over the band.
    p.setPen(QPen(QColor(60, 60, 60), qMax(1.0, 1.2 * u), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5 * u, 1 * u), QPointF(5 * u, 4 * u));
    p.drawLine(QPointF(11 * u, 1 * u), QPointF(11 * u, 4 * u));
    // Days: three rows of four; one a delivery day.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
            const QRectF day((2.5 + col * 3) * u, (7.5 + row * 2.4) * u, 2 * u, 1.6 * u);
            const bool delivery = row == 1 && col == 2;
            p.fillRect(day, delivery ? green : QColor(150, 150, 150));
        }
    }
    return pixmap;
}

} // namespace

QIcon appIcon()
{
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(drawIcon(side));
    return icon;
}

} // namespace hostfw
