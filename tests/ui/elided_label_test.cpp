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

// With word wrap, a short width takes a second line where the height holds it, and ends in
// "…" only where it does not.
TEST(ElidedLabel, WithWordWrapTakesASecondLineBeforeCutting)
{
    const QString text = QStringLiteral("Entrega também em feriado");
    ElidedLabel label(text);
    label.setWordWrap(true);
    const QFontMetrics fm = label.fontMetrics();
    const int width = fm.horizontalAdvance(text) * 2 / 3;
    label.resize(width, label.heightForWidth(width));
    ASSERT_GT(label.height(), fm.lineSpacing()) << "wrapped";
    EXPECT_EQ(label.shownText(), text);
    QLabel plain(text);
    plain.setWordWrap(true);
    plain.resize(label.size());
    EXPECT_EQ(shot(label), shot(plain));

    label.resize(width, fm.lineSpacing());
    EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(label.text(), text);
}

} // namespace
} // namespace hostfw
