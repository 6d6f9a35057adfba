/*
 * Checks the flat tool button: the properties its constructor sets, the disabled look of its
 * glyphs, and how it handles an exception from its click handler.
 */
#include "platform/ui/tbutton_flat.h"

#include "tests/support/scripted_host_ui.h"

#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using hostfw::TButtonFlat;

namespace {

TEST(TButtonFlatTest, HintTagAndFlatLook)
{
    TButtonFlat button("sbtCalcAno", "Calcular Entregas no Ano", TButtonFlat::Glyph::Calculate);
    button.setTag(1);
    EXPECT_EQ(button.objectName(), QStringLiteral("sbtCalcAno"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Calcular Entregas no Ano"));
    EXPECT_EQ(button.tag(), 1);
    EXPECT_TRUE(button.autoRaise());
}

TEST(TButtonFlatTest, GlyphHasADistinctDisabledLook)
{
    const QIcon icon = TButtonFlat::glyphIcon(TButtonFlat::Glyph::Include);
    const QImage normal = icon.pixmap(20, QIcon::Normal).toImage();
    // Both images are taken at size 20, so what differs is the drawing.
    const QImage disabled = icon.pixmap(20, QIcon::Disabled).toImage();
    EXPECT_FALSE(normal.isNull());
    EXPECT_NE(normal, disabled);
}

TEST(TButtonFlatTest, ClickHandlerRunsGuarded)
{
    hostfw::test::ScriptedHostUi ui;
    TButtonFlat button;
    // The exception must not escape into Qt's event delivery; the button catches it and the host
    // shows it as a single error.
    button.onClick = [] { throw std::runtime_error("falhou"); };
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(ui.errors().size(), 1u);
}

} // namespace
