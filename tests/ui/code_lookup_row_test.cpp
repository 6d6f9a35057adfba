/*
 * Builds a code lookup row and a name edit on a bare widget and checks how they are wired and
 * coloured. The row's code edit, lookup button and name edit must be found under the object names
 * passed in, with the button tied to the code edit. Colours are compared with the application
 * palette, so the checks hold under any theme.
 */
#include "platform/ui/code_lookup_row.h"

#include "platform/ui/tbtn_pesquisa.h"
#include "platform/ui/tmask_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

using hostfw::CodeLookupRow;
using hostfw::TBtnPesquisa;
using hostfw::TMaskEdit;
using hostfw::makeCodeLookupRow;
using hostfw::makeNameEdit;

namespace {

TEST(CodeLookupRowTest, TheThreeControlsAreNamedAndBound)
{
    QWidget screen;
    const CodeLookupRow row = makeCodeLookupRow(
        {"medCdFilial", "btpFilial", "edtNmFilial", "Filial"}, &screen);
    // Finding each control through the screen proves both its object name and that it is a
    // descendant of the screen.
    EXPECT_EQ(screen.findChild<TMaskEdit*>("medCdFilial"), row.code);
    EXPECT_EQ(screen.findChild<TBtnPesquisa*>("btpFilial"), row.lookup);
    EXPECT_EQ(screen.findChild<QLineEdit*>("edtNmFilial"), row.name);
    EXPECT_EQ(row.lookup->associate(), row.code);
    EXPECT_EQ(row.lookup->title(), "Filial");
    EXPECT_EQ(row.lookup->hint(), "Pesquisar");
    const QPalette& app = QApplication::palette();
    // The code edit borrows the tooltip colours of the palette for its base and text.
    EXPECT_EQ(row.code->palette().color(QPalette::Base), app.color(QPalette::ToolTipBase));
    EXPECT_EQ(row.code->palette().color(QPalette::Text), app.color(QPalette::ToolTipText));
}

TEST(CodeLookupRowTest, ANameEditShowsOnTheButtonFaceInEveryState)
{
    QWidget screen;
    QLineEdit* name = makeNameEdit("edtNmServico", &screen);
    EXPECT_EQ(name->objectName(), "edtNmServico");
    EXPECT_FALSE(name->isEnabled());
    EXPECT_EQ(name->focusPolicy(), Qt::NoFocus);
    const QColor face = QApplication::palette().color(QPalette::Active, QPalette::Button);
    // The edit is disabled, yet its background must be the active button colour in all three
    // groups; setting just one group would let the face change when the window loses activation.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(name->palette().color(group, QPalette::Base), face) << int(group);
    // The disabled text is not the style's faint grey but the readable dimmed ink.
    EXPECT_NE(name->palette().color(QPalette::Disabled, QPalette::Text),
              QApplication::palette().color(QPalette::Disabled, QPalette::Text));
}

} // namespace
