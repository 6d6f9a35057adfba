#include "platform/ui/tmask_edit.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(TMaskEditTest, BranchMaskUpperCasesAndKeepsLettersAndDigitsUpToFour)
{
    TMaskEdit edit;
    edit.setEditMask(QStringLiteral(">aaaa;0; "));
    edit.setMaxLength(4);
    QTest::keyClicks(&edit, QStringLiteral("a1b-c"));
    EXPECT_EQ(edit.text(), QStringLiteral("A1BC"));
    QTest::keyClicks(&edit, QStringLiteral("d9"));
    EXPECT_EQ(edit.text(), QStringLiteral("A1BC"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("A1B"));
}

TEST(TMaskEditTest, BranchMaskFiltersPastedText)
{
    TMaskEdit edit;
    edit.setEditMask(QStringLiteral(">aaaa;0; "));
    edit.insert(QStringLiteral("ab"));
    EXPECT_EQ(edit.text(), QStringLiteral("AB"));
    edit.insert(QStringLiteral("-x"));
    EXPECT_EQ(edit.text(), QStringLiteral("AB"));
}

TEST(TMaskEditTest, DigitMaskShowsBlanksAndTakesDigitsOnly)
{
    TMaskEdit edit;
    edit.setEditMask(QStringLiteral("9999999999;9; "));
    EXPECT_EQ(edit.text(), QString(10, QLatin1Char(' ')));
    edit.setCursorPosition(0);
    QTest::keyClicks(&edit, QStringLiteral("1a2-3"));
    EXPECT_EQ(edit.text(), QStringLiteral("123       "));
    QTest::keyClicks(&edit, QStringLiteral("45678901"));
    EXPECT_EQ(edit.text(), QStringLiteral("1234567890"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("123456789 "));
}

TEST(TMaskEditTest, DigitMaskBringsSetTextToTheMaskForm)
{
    TMaskEdit edit;
    edit.setEditMask(QStringLiteral("9999999999;9; "));
    edit.setText(QStringLiteral("12"));
    EXPECT_EQ(edit.text(), QStringLiteral("12        "));
    edit.setText(QString());
    EXPECT_EQ(edit.text(), QString(10, QLatin1Char(' ')));
    edit.QLineEdit::setText(QStringLiteral("7x"));
    EXPECT_EQ(edit.text(), QStringLiteral("7         "));
}

TEST(TMaskEditTest, KeyPressHandlerCanDiscardOrChangeTheKey)
{
    TMaskEdit edit;
    edit.setMaxLength(2);
    edit.onKeyPress = [](QChar& key) {
        if (key.isLetterOrNumber())
            key = key.toUpper();
        else if (key != QChar(8) && key != QChar(13))
            key = QChar();
    };
    QTest::keyClicks(&edit, QStringLiteral("a-"));
    EXPECT_EQ(edit.text(), QStringLiteral("A"));
    QTest::keyClicks(&edit, QStringLiteral("bc"));
    EXPECT_EQ(edit.text(), QStringLiteral("AB"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("A"));
}

TEST(TMaskEditTest, ChangeFiresOnTypingAndSettingAndCanBeDetached)
{
    TMaskEdit edit;
    edit.setEditMask(QStringLiteral(">aaaa;0; "));
    QStringList seen;
    edit.onChange = [&] { seen << edit.text(); };
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    edit.setText(QStringLiteral("XY"));
    EXPECT_EQ(seen, (QStringList{"A", "AB", "XY"}));

    auto saved = edit.onChange;
    edit.onChange = nullptr;
    edit.setText(QStringLiteral("Z"));
    edit.onChange = saved;
    EXPECT_EQ(seen.size(), 3);
}

TEST(TMaskEditTest, HandlerThatDetachesItselfDuringChangeIsSafe)
{
    TMaskEdit edit;
    int calls = 0;
    edit.onChange = [&] {
        ++calls;
        edit.onChange = nullptr;
    };
    edit.setText(QStringLiteral("A"));
    edit.setText(QStringLiteral("B"));
    EXPECT_EQ(calls, 1);
}

} // namespace
