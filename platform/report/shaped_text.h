#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;
class QPaintDevice;

namespace hostfw::report::Internal {

// The single-line texts of one render, each shaped once: per text, font and box width the
// glyphs of its line, elided on the right only when it does not fit. Reports repeat the same
// few texts (dates, weekdays, origins) on every page, and shaping is most of their painting
// time. Draws where QPainter::drawText(box, alignment, text) draws one line. Lives for one
// render on one paint device; not thread-safe.
class ShapedTextCache {
public:
    // `plain`: every text drawn by QPainter::drawText, elided by QFontMetricsF, each time:
    // the reference that the shaped-once output is compared with.
    explicit ShapedTextCache(QPaintDevice* device, bool plain = false)
        : m_device(device), m_plain(plain)
    {
    }
    // Paints the text in the box with the painter's pen; `elide` shortens a text that does
    // not fit with "…", as QFontMetricsF::elidedText(ElideRight) does.
    void draw(QPainter& painter, const QFont& font, const QRectF& box, Qt::Alignment alignment,
              const QString& text, bool elide = false);

private:
    struct Shaped {
        QList<QGlyphRun> runs;
        double advance = 0; // of the line
        double height = 0;
    };
    struct Key {
        QString text;
        QString font;
        double width;
        bool elide;
        bool operator==(const Key& o) const
        {
            return width == o.width && elide == o.elide && text == o.text && font == o.font;
        }
    };
    friend size_t qHash(const Key& k, size_t seed)
    {
        return qHashMulti(seed, k.text, k.font, k.width, k.elide);
    }
    const Shaped& shaped(const QFont& font, double width, const QString& text, bool elide);

    QPaintDevice* m_device;
    bool m_plain;
    QHash<Key, Shaped> m_shaped;
};

} // namespace hostfw::report::Internal
