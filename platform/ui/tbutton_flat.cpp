/*
 * Paints command glyphs with QPainter and shows them on a flat icon button. A glyph is drawn
 * twice, in its own colour and in grey, and both pixmaps go into one QIcon, which switches with
 * the enabled state. The hint and the key are stored apart and joined into the tool tip whenever
 * either changes. Clicks, by mouse or by Enter, arrive at handleClicked, which runs the onClick
 * handler guarded.
 */
#include "platform/ui/tbutton_flat.h"

#include "platform/core/guard.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace hostfw {

namespace {

// Draws a glyph in one colour on a transparent square; the disabled look uses grey.
void drawGlyph(QPainter& p, TButtonFlat::Glyph glyph, int s, const QColor& ink)
{
    using G = TButtonFlat::Glyph;
    // Coordinates below are fractions of the square's side, so a glyph scales with the icon size.
    const qreal w = s;
    // The pen is a tenth of the side but at least 1.5 pixels, so small icons keep visible strokes:
    // side 20 gives 2, side 10 gives 1.5.
    QPen pen(ink, qMax(1.5, w / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal m = w * 0.2; // margin
    switch (glyph) {
    case G::None:
        break;
    case G::Include:
        p.drawLine(QPointF(w / 2, m), QPointF(w / 2, w - m));
        p.drawLine(QPointF(m, w / 2), QPointF(w - m, w / 2));
        break;
    case G::Change: // a pencil
        p.drawLine(QPointF(m, w - m), QPointF(w - m, m));
        p.drawLine(QPointF(m, w - m), QPointF(m + w * 0.15, w - m));
        p.drawLine(QPointF(m, w - m), QPointF(m, w - m - w * 0.15));
        break;
    case G::Delete:
        p.drawLine(QPointF(m, w / 2), QPointF(w - m, w / 2));
        break;
    case G::Search:
    case G::Lookup:
        p.drawEllipse(QRectF(m, m, w * 0.4, w * 0.4));
        p.drawLine(QPointF(m + w * 0.36, m + w * 0.36), QPointF(w - m, w - m));
        break;
    case G::Verify: { // a circular arrow
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this
        // one starts at 30 degrees and sweeps 280, leaving a gap of 80 for the arrow.
        p.drawArc(QRectF(m, m, w - 2 * m, w - 2 * m), 30 * 16, 280 * 16);
        p.drawLine(QPointF(w - m, m + w * 0.1), QPointF(w - m - w * 0.02, w * 0.42));
        break;
    }
    case G::Cancel:
    case G::Close:
        p.drawLine(QPointF(m, m), QPointF(w - m, w - m));
        p.drawLine(QPointF(w - m, m), QPointF(m, w - m));
        // Close is the cross of Cancel with a frame around it.
        if (glyph == G::Close)
            p.drawRect(QRectF(m / 2, m / 2, w - m, w - m));
        break;
    case G::Confirm: {
        QPainterPath tick;
        tick.moveTo(m, w * 0.55);
        tick.lineTo(w * 0.42, w - m);
        tick.lineTo(w - m, m);
        p.drawPath(tick);
        break;
    }
    case G::Print:
        p.drawRect(QRectF(m, w * 0.4, w - 2 * m, w * 0.35));
        p.drawRect(QRectF(w * 0.3, m, w * 0.4, w * 0.2));
        p.drawLine(QPointF(w * 0.3, w - m), QPointF(w * 0.7, w - m));
        break;
    case G::Help: {
        QFont f = p.font();
        f.setBold(true);
        // The font is sized in pixels, not points, so that the sign follows the icon's side
        // whatever the screen's resolution.
        f.setPixelSize(int(w * 0.8));
        p.setFont(f);
        p.drawText(QRectF(0, 0, w, w), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case G::Calculate:
        p.drawRect(QRectF(m, m, w - 2 * m, w - 2 * m));
        p.drawLine(QPointF(w * 0.35, w * 0.4), QPointF(w * 0.65, w * 0.4));
        p.drawLine(QPointF(w * 0.35, w * 0.6), QPointF(w * 0.65, w * 0.6));
        break;
    case G::CalculateMonth:
    case G::CalculateYear: {
        // A calendar page (a band on top, two rows of days); the year's has two more behind,
        // up and to the left, in a wider square.
        const bool year = glyph == G::CalculateYear;
        const qreal edge = year ? w * 0.08 : m;
        const qreal side = year ? w * 0.58 : w - 2 * m;
        // Spreads the room left by the front page over two offsets. With side 20 the margin is
        // 1.6, a page 11.6 and the step 2.6; the front page starts at 6.8 and the rearmost at 6.8
        // - 5.2 = 1.6, exactly on the margin.
        const qreal step = year ? (w - 2 * edge - side) / 2 : 0;
        const QPointF front(w - edge - side, w - edge - side);
        for (int back = year ? 2 : 0; back >= 1; --back) {
            const QPointF at = front - QPointF(back * step, back * step);
            // Only the left and top edges of a rear page are drawn; the rest would show through
            // the front page, which has no fill.
            p.drawPolyline(QPolygonF(
                {QPointF(at.x(), at.y() + side), at, QPointF(at.x() + side, at.y())}));
        }
        const QRectF page(front, QSizeF(side, side));
        p.drawRect(page);
        p.setBrush(ink);
        p.drawRect(QRectF(page.left(), page.top(), side, side * 0.25));
        // Without a pen the dots keep their exact size; its outline would make them run together
        // in a small icon.
        p.setPen(Qt::NoPen);
        const qreal dot = side * 0.16;
        // Dots end at 0.84 of the page's width (0.14 + 2 * 0.27 + 0.16) and 0.86 of its height, so
        // they stay inside the frame.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawRect(QRectF(page.left() + side * (0.14 + col * 0.27),
                                  page.top() + side * (0.42 + row * 0.28), dot, dot));
        break;
    }
    case G::Export:
        p.drawLine(QPointF(m, w / 2), QPointF(w - m, w / 2));
        p.drawLine(QPointF(w - m, w / 2), QPointF(w * 0.55, m + w * 0.05));
        p.drawLine(QPointF(w - m, w / 2), QPointF(w * 0.55, w - m - w * 0.05));
        break;
    }
}

QPixmap glyphPixmap(TButtonFlat::Glyph glyph, int size, const QColor& ink)
{
    QPixmap pm(size, size);
    // A new QPixmap has undefined content, so it must be cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawGlyph(p, glyph, size, ink);
    return pm;
}

QColor glyphColour(TButtonFlat::Glyph glyph)
{
    using G = TButtonFlat::Glyph;
    switch (glyph) {
    case G::Include: case G::Confirm: return QColor(0, 128, 0);
    case G::Delete: case G::Cancel: case G::Close: return QColor(176, 0, 0);
    case G::Help: return QColor(0, 64, 176);
    default: return QColor(32, 32, 96);
    }
}

} // namespace

TButtonFlat::TButtonFlat(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusPolicy(Qt::NoFocus); // tool-bar buttons do not take the focus from the fields
    // Slots run in the order they were connected, so onClick comes before slots added later, a
    // subclass's included.
    connect(this, &QToolButton::clicked, this, &TButtonFlat::handleClicked);
}

TButtonFlat::TButtonFlat(const QString& objectName, const QString& hint, Glyph glyph,
                         QWidget* parent)
    : TButtonFlat(parent)
{
    setObjectName(objectName);
    setHint(hint);
    setGlyph(glyph);
}

void TButtonFlat::setHint(const QString& hint)
{
    // The bare hint is kept, since hint() must not return the key text and setKey builds the tip
    // again from it. The two setters may be called in either order.
    m_hint = hint;
    setToolTip(hintWithKey(m_hint, m_key));
}

void TButtonFlat::setKey(const QKeySequence& key)
{
    // Installs no shortcut: the key is only shown, and whoever sets it has to make it work.
    m_key = key;
    setToolTip(hintWithKey(m_hint, m_key));
}

QString TButtonFlat::hintWithKey(const QString& hint, const QKeySequence& key)
{
    // Without a hint there is no tip, even if a key is set.
    if (key.isEmpty() || hint.isEmpty())
        return hint;
    return hint + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + ")";
}

void TButtonFlat::setGlyph(Glyph glyph)
{
    m_glyph = glyph;
    setIcon(glyphIcon(glyph));
    setIconSize(QSize(20, 20));
}

void TButtonFlat::setGlyph(const QPixmap& normal)
{
    // glyph() reports None from here on, although an image is shown. The icon size stays as it
    // was.
    m_glyph = Glyph::None;
    setIcon(QIcon(normal)); // QIcon derives the greyed disabled pixmap itself
}

QIcon TButtonFlat::glyphIcon(Glyph glyph, int size)
{
    QIcon icon;
    // A null icon, so setting None removes the picture.
    if (glyph == Glyph::None)
        return icon;
    icon.addPixmap(glyphPixmap(glyph, size, glyphColour(glyph)), QIcon::Normal);
    icon.addPixmap(glyphPixmap(glyph, size, QColor(160, 160, 160)), QIcon::Disabled);
    return icon;
}

void TButtonFlat::handleClicked()
{
    // An empty std::function would throw when called.
    if (onClick)
        hostfw::runGuarded(onClick);
}

void TButtonFlat::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier) {
        // click() emits the same signal as the mouse and does nothing on a disabled button.
        // Returning here keeps the key from the base class.
        click();
        return;
    }
    QToolButton::keyPressEvent(event);
}

} // namespace hostfw
