/*
 * Keeps the palette's base colour from the first call; later palette changes are ignored.
 */
#include "calendar/colors.h"

#include <QApplication>
#include <QPalette>

namespace cmp::Internal {

const QColor& clWindow()
{
    static const QColor colour = QApplication::palette().color(QPalette::Base);
    return colour;
}

} // namespace cmp::Internal
