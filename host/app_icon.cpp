#include "host/app_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace hostfw {

namespace {

// host/erphost.svg, the one drawing of the icon: built into the program for its windows and
// installed as the icon theme's "erphost" for the desktop entry.
const char* const kIconResource = ":/erphost/erphost.svg";

QPixmap drawIcon(QSvgRenderer& svg, int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    svg.render(&p);
    return pixmap;
}

} // namespace

QIcon appIcon()
{
    QSvgRenderer svg{QString::fromLatin1(kIconResource)};
    QIcon icon;
    if (!svg.isValid())
        return icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(drawIcon(svg, side));
    return icon;
}

} // namespace hostfw
