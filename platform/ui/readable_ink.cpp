/*
 * Blends an ink towards its background and tests each blend with the WCAG contrast ratio until one
 * is legible. The colour arithmetic needs no widget; the palette function feeds it a widget's
 * colours and writes the result back.
 */
#include "platform/ui/readable_ink.h"

#include <QWidget>

#include <cmath>

namespace hostfw {

namespace {

double luminance(const QColor& c)
{
    // QColor's channels are floats.
    auto channel = [](float f) {
        const auto v = static_cast<double>(f);
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF())
           + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 terms keep the divisor above zero for black; the ratio runs from 1 for equal
    // colours to 21 for black and white.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

} // namespace

QColor readableDimmed(const QColor& ink, const QColor& background)
{
    constexpr double kReadable = 4.5;
    const auto mix = [](float from, float to, float t) { return from + (to - from) * t; };
    // The strongest blend is tried first, so the first to pass is the dimmest legible one: black
    // on white passes at 45% with about 4.8.
    for (float t = 0.45f; t > 0; t -= 0.05f) {
        const QColor c = QColor::fromRgbF(mix(ink.redF(), background.redF(), t),
                                          mix(ink.greenF(), background.greenF(), t),
                                          mix(ink.blueF(), background.blueF(), t));
        if (contrast(c, background) >= kReadable)
            return c;
    }
    // An ink that itself falls short of the limit also ends here, undimmed.
    return ink;
}

void keepDisabledTextReadable(QWidget& widget)
{
    QPalette pal = widget.palette();
    const QColor back = pal.color(QPalette::Disabled, QPalette::Base);
    pal.setColor(QPalette::Disabled, QPalette::Text,
                 readableDimmed(pal.color(QPalette::Active, QPalette::Text), back));
    widget.setPalette(pal);
}

} // namespace hostfw
