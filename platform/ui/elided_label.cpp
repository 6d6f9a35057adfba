#include "platform/ui/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace hostfw {

bool ElidedLabel::fits() const
{
    const QRect room = contentsRect();
    if (!wordWrap())
        return fontMetrics().horizontalAdvance(text()) <= room.width();
    // The height the label's own wrapping takes (as it paints), and no word wider than a line.
    const QRect needed =
        fontMetrics().boundingRect(room, int(alignment()) | Qt::TextWordWrap, text());
    return needed.width() <= room.width() && heightForWidth(width()) <= height();
}

QString ElidedLabel::shownText() const
{
    if (fits())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    if (fits())
        return QLabel::paintEvent(event);
    QPainter painter(this);
    const QRect room = contentsRect();
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

} // namespace hostfw
