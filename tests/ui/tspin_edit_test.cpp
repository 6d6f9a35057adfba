/*
 * Checks a spin edit that is typed into through its inner line edit and stepped by key, button or
 * stepBy. The text is what the control holds, and value() is read from it, so partial and
 * non-numeric texts matter as much as numbers.
 */
#include "platform/ui/tspin_edit.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using hostfw::TSpinEdit;

namespace {

TEST(TSpinEditTest, EachKeystrokeFiresChangeWithThePartialText)
{
    TSpinEdit spin;
    spin.setMaxLength(4);
    // Emptied before the handler is attached, so this change is not recorded.
    spin.setText(QString());
    QStringList seen;
    spin.onChange = [&] { seen << spin.text(); };
    QTest::keyClicks(spin.lineEdit(), QStringLiteral("2024"));
    EXPECT_EQ(seen, (QStringList{"2", "20", "202", "2024"}));
    QTest::keyClicks(spin.lineEdit(), QStringLiteral("5"));
    EXPECT_EQ(spin.text(), QStringLiteral("2024"));
}

TEST(TSpinEditTest, AdmitsDigitsOnlyAndAFilterDiscardsSigns)
{
    TSpinEdit spin;
    int filtered = 0;
    spin.onKeyPress = [&](QChar& key) {
        if (QStringLiteral("-+eE").contains(key)) {
            // The handler discards the minus, the plus and the e, hence the count of 3. The x
            // passes it and is refused by the edit itself.
            key = QChar();
            ++filtered;
        }
    };
    QTest::keyClicks(spin.lineEdit(), QStringLiteral("-1+2e3x"));
    EXPECT_EQ(spin.text(), QStringLiteral("123"));
    EXPECT_EQ(filtered, 3);
}

TEST(TSpinEditTest, ValueOfTextThatIsNoNumberIsZero)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {{"", 0}, {"0000", 0}, {"0024", 24}, {"abc", 0}, {"1999", 1999}};
    TSpinEdit spin;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        spin.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(spin.value(), c.value);
    }
}

TEST(TSpinEditTest, StepsWithoutLimitsWhenUnbounded)
{
    TSpinEdit spin;
    spin.setMaxLength(4);
    spin.setValue(9999);
    spin.show();
    spin.setFocus();
    // The maximum length limits typing only: a step from 9999 still reaches the five characters of
    // 10000.
    QTest::keyClick(spin.lineEdit(), Qt::Key_Up);
    EXPECT_EQ(spin.text(), QStringLiteral("10000"));
    spin.setValue(0);
    QTest::mouseClick(spin.downButton(), Qt::LeftButton);
    EXPECT_EQ(spin.value(), -1);
}

TEST(TSpinEditTest, BoundsHoldWhenSet)
{
    TSpinEdit spin;
    spin.setMinValue(0);
    spin.setMaxValue(99);
    spin.setValue(99);
    // A step past a bound leaves the value at the bound, without wrapping to the other end.
    spin.stepBy(1);
    EXPECT_EQ(spin.value(), 99);
    spin.setValue(0);
    spin.stepBy(-1);
    EXPECT_EQ(spin.value(), 0);
}

TEST(TSpinEditTest, FocusGoesToTheInnerEdit)
{
    QWidget window;
    auto* spin = new TSpinEdit(&window);
    window.show();
    window.activateWindow();
    spin->setFocus();
    // Asks the window for its focus child, which is known even if the window is not active yet.
    EXPECT_EQ(window.focusWidget(), spin->lineEdit());
}

} // namespace
