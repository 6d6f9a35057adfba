/*
 * Leaves painting to QLabel while the text fits on one line, and otherwise draws a shortened copy,
 * measured anew at each paint so it follows resizing.
 */
#include "platform/ui/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace hostfw {

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    const QRect room = contentsRect();
    if (fontMetrics().horizontalAdvance(text()) <= room.width())
        return QLabel::paintEvent(event);
    QPainter painter(this);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
}

} // namespace hostfw
