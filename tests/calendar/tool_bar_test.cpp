#include "tests/calendar/calendar_fixture.h"

#include "platform/ui/tbutton_flat.h"

#include <QAction>
#include <QImage>

namespace cmptest {
namespace {

using ToolBar = CalendarScreenTest;
using hostfw::TButtonFlat;

QImage look(const TButtonFlat& button, QIcon::Mode mode)
{
    return button.icon().pixmap(button.iconSize(), mode).toImage();
}

// Month and year are told apart at a glance, enabled or not; the tool tips name the keys that
// run the buttons, and only keys the screen binds.
TEST_F(ToolBar, TheCalculateButtonsLookApartAndTheTipsNameTheirKeys)
{
    open();
    auto* month = w<TButtonFlat>("sbtCalcMes");
    auto* year = w<TButtonFlat>("sbtCalcAno");
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
        EXPECT_NE(look(*month, mode), look(*year, mode));
    EXPECT_EQ(month->toolTip(), QStringLiteral("Calcular Entregas no Mês"));
    EXPECT_EQ(year->toolTip(), QStringLiteral("Calcular Entregas no Ano"));
    EXPECT_TRUE(action("mnuCalcMes")->shortcuts().isEmpty()) << "a key to name in its tip";
    EXPECT_EQ(w<TButtonFlat>("sbtConfirmar")->toolTip(), QStringLiteral("Confirmar (Ctrl+Enter)"));
    EXPECT_EQ(w<TButtonFlat>("sbtIncluir")->toolTip(), QStringLiteral("Incluir (Ins)"));
    EXPECT_EQ(w<TButtonFlat>("btpFilial")->toolTip(), QStringLiteral("Pesquisar (F9)"));
}

} // namespace
} // namespace cmptest
