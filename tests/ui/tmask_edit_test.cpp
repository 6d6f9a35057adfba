/*
 * Types, pastes and sets text in a masked edit and compares the result character by character. Two
 * masks are used: a branch code that upper-cases letters and holds four characters, and a
 * ten-place digit field whose empty places are kept as blanks in the text. Other tests cover the
 * two hooks, one that sees each typed key before it is taken and one that runs after a change. The
 * last goes through the ways the focus can arrive, each followed by typing.
 */
#include "platform/ui/tmask_edit.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

using hostfw::TMaskEdit;

namespace {

TEST(TMaskEditTest, BranchMaskUpperCasesAndKeepsLettersAndDigitsUpToFour)
{
    TMaskEdit edit;
    edit.setEditMask(QStringLiteral(">aaaa;0; "));
    edit.setMaxLength(4);
    // The hyphen is dropped and the rest upper-cased: a, 1, b, c give A1BC. That fills the four
    // places, so the d and 9 typed next are ignored.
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
    // The x is not taken either, although it would fit the mask: the insertion as a whole leaves
    // AB unchanged.
    edit.insert(QStringLiteral("-x"));
    EXPECT_EQ(edit.text(), QStringLiteral("AB"));
}

TEST(TMaskEditTest, DigitMaskShowsBlanksAndTakesDigitsOnly)
{
    TMaskEdit edit;
    edit.setEditMask(QStringLiteral("9999999999;9; "));
    // An empty field is not an empty string here. Its text is ten blanks, one for each place of
    // the mask.
    EXPECT_EQ(edit.text(), QString(10, QLatin1Char(' ')));
    edit.setCursorPosition(0);
    QTest::keyClicks(&edit, QStringLiteral("1a2-3"));
    EXPECT_EQ(edit.text(), QStringLiteral("123       "));
    // Three places are taken and seven are free, so 4567890 fits and the final 1 is refused.
    QTest::keyClicks(&edit, QStringLiteral("45678901"));
    EXPECT_EQ(edit.text(), QStringLiteral("1234567890"));
    // Deleting puts a blank back in the place, so the text stays ten characters long.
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
    // The qualified call goes round any setText of TMaskEdit itself, and the text must still come
    // out in mask form: the x dropped and nine blanks added.
    edit.QLineEdit::setText(QStringLiteral("7x"));
    EXPECT_EQ(edit.text(), QStringLiteral("7         "));
}

TEST(TMaskEditTest, KeyPressHandlerCanDiscardOrChangeTheKey)
{
    TMaskEdit edit;
    edit.setMaxLength(2);
    // The key comes by reference, so the handler can replace it, and a null character discards it.
    // Codes 8 and 13, Backspace and Enter, are let through because the handler sees them as well.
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
    // Typing reports once for each key, while setText reports once for the whole new text.
    EXPECT_EQ(seen, (QStringList{"A", "AB", "XY"}));

    auto saved = edit.onChange;
    edit.onChange = nullptr;
    // Set while no handler is attached, so Z is not recorded and the list stays at three entries.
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
        // The handler clears the very member it is being called through, so the edit cannot count
        // on onChange still being set once the call returns. The second setText finds it empty,
        // hence one call.
        edit.onChange = nullptr;
    };
    edit.setText(QStringLiteral("A"));
    edit.setText(QStringLiteral("B"));
    EXPECT_EQ(calls, 1);
}

// However the focus arrives in a digit field full of blanks, the next digits are taken: a
// click puts the cursor at the first empty place, a focus given back (a check, another window)
// selects the text or keeps the cursor where typing goes on.
TEST(TMaskEditTest, DigitsAreTakenHoweverTheFocusArrives)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    auto* edit = new TMaskEdit(&window);
    edit->setEditMask(QStringLiteral("9999999999;9; "));
    layout->addWidget(other);
    layout->addWidget(edit);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Three pixels from the right edge is beyond any digits, where a plain line edit would put the
    // cursor after the trailing blanks and leave no place to type into.
    const auto clickAtTheEnd = [edit] {
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 3, edit->height() / 2));
    };
    // Each row gives the text at the start, the way the focus arrives, the keys typed and the text
    // expected. With 987 the focus selects everything, so typing 12 replaces it instead of adding
    // to it.
    const struct {
        const char* how;
        QString before;
        std::function<void()> arrive;
        QString typed, after;
    } cases[] = {
        {"click on the blank field", "", clickAtTheEnd, "12", "12        "},
        {"click past the digits", "12", clickAtTheEnd, "3", "123       "},
        {"click while focused", "45", [&] { edit->setFocus(); clickAtTheEnd(); }, "6",
         "456       "},
        {"focus put back by a check", "987", [edit] { edit->setFocus(Qt::OtherFocusReason); },
         "12", "12        "},
        {"back from another window", "12",
         [&] {
             clickAtTheEnd();
             QWidget away;
             away.show();
             away.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&away));
             edit->setCursorPosition(10); // left past the places while away
             away.hide();
             window.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
         },
         "3", "123       "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Taking the focus away first makes each row begin from the same situation, whatever the
        // previous one left.
        other->setFocus();
        edit->setText(c.before);
        // Position 10 is behind the last place, where no digit fits. A row passes only if the
        // arrival itself moves the cursor or selects the text.
        edit->setCursorPosition(10);
        c.arrive();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text(), c.after);
    }
}

} // namespace
