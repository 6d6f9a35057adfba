/*
 * Draws single lines of text from cached glyph runs. shaped lays a text out at the origin on first
 * use and stores its glyphs and size; draw then only computes an offset for the alignment and
 * paints them. In plain mode the cache is bypassed.
 */
#include "platform/report/shaped_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace hostfw::report::Internal {

const ShapedTextCache::Shaped& ShapedTextCache::shaped(const QFont& font, double width,
                                                       const QString& text, bool elide)
{
    // Width and elide belong to the key because they decide where a text is cut; position and
    // alignment do not, since draw applies them afterwards.
    Key key{text, font.key(), width, elide};
    auto it = m_shaped.find(key);
    if (it != m_shaped.end())
        return *it;
    auto layOut = [&](const QString& line, Shaped& s) {
        QTextLayout layout(line, font, m_device);
        layout.setCacheEnabled(true);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap); // one line, as drawText without word wrap
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine l = layout.createLine();
        if (l.isValid()) {
            l.setLineWidth(width);
            l.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        if (l.isValid()) {
            s.advance = l.horizontalAdvance();
            s.height = l.ascent() + l.descent(); // unrounded, as drawText centres
            s.runs = layout.glyphRuns();
        }
        // An invalid line reports 0, so it is not taken as too wide below.
        return l.isValid() ? l.naturalTextWidth() : 0.0;
    };
    Shaped s;
    const double natural = layOut(text, s);
    // Only a text that does not fit is shaped a second time, shortened.
    if (elide && natural > width) {
        // Cleared first so that no glyphs of the full text remain if the shortened one yields no
        // line.
        s = Shaped();
        layOut(QFontMetricsF(font, m_device).elidedText(text, Qt::ElideRight, width), s);
    }
    // The reference points into the hash and may dangle after the next insertion, so callers must
    // use it before calling shaped again.
    return *m_shaped.insert(std::move(key), std::move(s));
}

void ShapedTextCache::draw(QPainter& painter, const QFont& font, const QRectF& box,
                           Qt::Alignment alignment, const QString& text, bool elide)
{
    if (text.isEmpty())
        return;
    if (m_plain) {
        painter.setFont(font);
        painter.drawText(box, static_cast<int>(alignment),
                         elide ? QFontMetricsF(font, m_device).elidedText(text, Qt::ElideRight,
                                                                          box.width())
                               : text);
        return;
    }
    const Shaped& s = shaped(font, box.width(), text, elide);
    double x = box.left();
    // For a box 100 wide and a line of 40, right alignment shifts by 60 and centring by 30;
    // without either flag the text stays left. The vertical case below works the same way from the
    // top.
    if (alignment & Qt::AlignRight)
        x += box.width() - s.advance;
    else if (alignment & Qt::AlignHCenter)
        x += (box.width() - s.advance) / 2;
    double y = box.top();
    if (alignment & Qt::AlignBottom)
        y += box.height() - s.height;
    else if (alignment & Qt::AlignVCenter)
        y += (box.height() - s.height) / 2;
    for (const QGlyphRun& run : s.runs)
        painter.drawGlyphRun(QPointF(x, y), run);
}

} // namespace hostfw::report::Internal
