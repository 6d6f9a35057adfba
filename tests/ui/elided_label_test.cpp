#include "platform/ui/elided_label.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace hostfw {
namespace {

QImage shot(QLabel& label)
{
    return label.grab().toImage();
}

// Short of room, the label paints what a plain label would for the text ended in "…", and
// keeps its text whole; with room enough it paints as a plain label.
TEST(ElidedLabel, EndsALongTextInAnEllipsisAndKeepsItWhole)
{
    const QString text = QStringLiteral("Entrega também em feriado");
    for (const int width : {60, 400}) {
        SCOPED_TRACE(width);
        ElidedLabel elided(text);
        elided.resize(width, 20);
        QLabel plain;
        plain.resize(width, 20);
        plain.setText(elided.fontMetrics().elidedText(text, Qt::ElideRight,
                                                      elided.contentsRect().width()));
        EXPECT_EQ(elided.text(), text);
        EXPECT_EQ(shot(elided), shot(plain));
        if (width == 60)
            EXPECT_TRUE(plain.text().endsWith(QChar(0x2026)));
        else
            EXPECT_EQ(plain.text(), text);
    }
}

} // namespace
} // namespace hostfw
