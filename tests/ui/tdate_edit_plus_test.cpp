/*
 * Checks a month editor whose text is month/year and whose value is the first day of that month. A
 * month gets in by typing, setText, SetDate, setDate or stepping, and is read back as text or as a
 * date. Blank means no date and passes CheckValidDate; an impossible or half-typed month gives no
 * valid date either, but there the check shows an error, gives the focus back and throws EAbort.
 * The scripted host must exist before such a check, because it collects the error.
 */
#include "platform/ui/tdate_edit_plus.h"

#include "platform/core/errors.h"
#include "platform/ui/tmask_edit.h"
#include "tests/support/scripted_host_ui.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using hostfw::TDateEditPlus;
using hostfw::TMaskEdit;

namespace {

using hostfw::Date;

// Types into an editor as a user would, after putting the cursor at the start.
void type(TDateEditPlus& e, const QString& keys)
{
    // Keys are taken from the cursor onwards, so it is put where the first month digit goes.
    e.lineEdit()->setCursorPosition(0);
    QTest::keyClicks(e.lineEdit(), keys);
}

TEST(TDateEditPlusTest, StartsBlankWithNoDate)
{
    TDateEditPlus e;
    EXPECT_TRUE(e.text().isEmpty());
    EXPECT_TRUE(e.isBlank());
    EXPECT_FALSE(e.GetDate().valid());
    EXPECT_FALSE(e.GetUltDia().valid());
    EXPECT_FALSE(e.date().isValid());
}

TEST(TDateEditPlusTest, TypedDigitsStepOverTheSlash)
{
    TDateEditPlus e;
    // Six keys give seven characters: after 03 the cursor passes the slash and 2024 fills the
    // year.
    type(e, QStringLiteral("032024"));
    EXPECT_EQ(e.text(), QStringLiteral("03/2024"));
    EXPECT_EQ(e.GetDate(), Date(2024, 3, 1));
    EXPECT_EQ(e.date(), QDate(2024, 3, 1));
    type(e, QStringLiteral("ab"));
    EXPECT_EQ(e.text(), QStringLiteral("03/2024")) << "only digits are taken";
}

TEST(TDateEditPlusTest, FirstAndLastDayOfTheMonth)
{
    // The Februaries cover the leap year rules: 2024 divides by 4, 1900 by 100 but not by 400, and
    // 2000 by 400. December 9999 is the last month the editor steps to, so its last day must come
    // out right with no month after it.
    const struct {
        const char* text;
        Date first;
        Date last;
    } cases[] = {
        {"02/2024", {2024, 2, 1}, {2024, 2, 29}}, {"02/2023", {2023, 2, 1}, {2023, 2, 28}},
        {"02/2000", {2000, 2, 1}, {2000, 2, 29}}, {"02/1900", {1900, 2, 1}, {1900, 2, 28}},
        {"05/2024", {2024, 5, 1}, {2024, 5, 31}}, {"04/2024", {2024, 4, 1}, {2024, 4, 30}},
        {"12/9999", {9999, 12, 1}, {9999, 12, 31}},
    };
    TDateEditPlus e;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        e.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(e.GetPrimDia(), c.first);
        EXPECT_EQ(e.GetDate(), c.first);
        EXPECT_EQ(e.GetUltDia(), c.last);
    }
}

TEST(TDateEditPlusTest, SetDateShowsTheMonthAndAnInvalidDateBlanks)
{
    TDateEditPlus e;
    // The day is dropped: 19 July shows as 07/2024 and reads back as 1 July.
    e.SetDate(Date(2024, 7, 19));
    EXPECT_EQ(e.text(), QStringLiteral("07/2024"));
    EXPECT_EQ(e.GetDate(), Date(2024, 7, 1));
    // A default Date is not valid, and setting it empties the field instead of keeping the old
    // month.
    e.SetDate(Date());
    EXPECT_TRUE(e.text().isEmpty());
    e.setDate(QDate(2031, 11, 30));
    EXPECT_EQ(e.text(), QStringLiteral("11/2031"));
    e.clear();
    EXPECT_TRUE(e.isBlank());
}

TEST(TDateEditPlusTest, ArrowsAndKeysStepMonthsAcrossYears)
{
    TDateEditPlus e;
    e.show();
    e.setFocus();
    e.setText(QStringLiteral("12/2024"));
    // Up carries December 2024 into January 2025, and two steps down lead back over the year's end
    // to November 2024.
    QTest::keyClick(e.lineEdit(), Qt::Key_Up);
    EXPECT_EQ(e.text(), QStringLiteral("01/2025"));
    QTest::keyClick(e.lineEdit(), Qt::Key_Down);
    QTest::keyClick(e.lineEdit(), Qt::Key_Down);
    EXPECT_EQ(e.text(), QStringLiteral("11/2024"));
    QTest::mouseClick(e.upButton(), Qt::LeftButton);
    EXPECT_EQ(e.text(), QStringLiteral("12/2024"));
    QTest::mouseClick(e.downButton(), Qt::LeftButton);
    EXPECT_EQ(e.text(), QStringLiteral("11/2024"));

    e.setText(QStringLiteral("12/9999"));
    // At either end of the range a step changes nothing: it neither wraps round nor blanks the
    // field.
    e.stepMonths(1);
    EXPECT_EQ(e.text(), QStringLiteral("12/9999")) << "the last month stays";
    e.setText(QStringLiteral("01/0001"));
    e.stepMonths(-1);
    EXPECT_EQ(e.text(), QStringLiteral("01/0001")) << "the first month stays";
}

TEST(TDateEditPlusTest, StepFromBlankShowsTheCurrentMonthAndHalfTypedTextIsKept)
{
    TDateEditPlus e;
    // From blank the size of the step does not count: the current month appears, not the one after
    // it.
    e.stepMonths(1);
    EXPECT_EQ(e.GetDate(), Date::today().firstOfMonth());
    // setText takes month 13 as it stands, and a step has no valid month to start from, so the
    // text is left for the user to mend.
    e.setText(QStringLiteral("13/2024"));
    e.stepMonths(1);
    EXPECT_EQ(e.text(), QStringLiteral("13/2024"));
}

TEST(TDateEditPlusTest, ChangeFiresForTypingSteppingAndSetting)
{
    TDateEditPlus e;
    int changes = 0;
    e.onChange = [&] { ++changes; };
    type(e, QStringLiteral("0"));
    EXPECT_EQ(changes, 1);
    e.SetDate(Date(2024, 1, 1));
    e.stepMonths(1);
    // One change for the typed key, one for SetDate and one for the step: replacing the whole text
    // counts once, not once for each character.
    EXPECT_EQ(changes, 3);
}

TEST(TDateEditPlusTest, ValidMonthIsBlueOnTheInfoTipBackground)
{
    TDateEditPlus e;
    const QPalette app = QApplication::palette();
    // The background is that of the application's tooltips even while the field is blank; only the
    // text colour depends on the month being valid.
    EXPECT_EQ(e.lineEdit()->palette().color(QPalette::Base), app.color(QPalette::ToolTipBase));
    EXPECT_NE(e.lineEdit()->palette().color(QPalette::Text), QColor(Qt::blue));
    e.setText(QStringLiteral("03/2024"));
    EXPECT_EQ(e.lineEdit()->palette().color(QPalette::Text), QColor(Qt::blue));
    e.setText(QStringLiteral("13/2024"));
    EXPECT_NE(e.lineEdit()->palette().color(QPalette::Text), QColor(Qt::blue));
}

TEST(TDateEditPlusTest, CheckValidDatePassesBlankAndPossibleMonths)
{
    hostfw::test::ScriptedHostUi ui;
    TDateEditPlus e;
    EXPECT_NO_THROW(e.CheckValidDate());
    e.setText(QStringLiteral("01/0001"));
    EXPECT_NO_THROW(e.CheckValidDate());
    e.setText(QStringLiteral("12/2024"));
    EXPECT_NO_THROW(e.CheckValidDate());
    EXPECT_TRUE(ui.errors().empty());
}

TEST(TDateEditPlusTest, CheckValidDateRefusesAnImpossibleOrIncompleteMonthKeepingTheFocus)
{
    // In turn: a month too high, month zero, year zero, a year cut short, a month with one digit
    // and a month left out. The blanks stand for places not filled in.
    const char* const texts[] = {"13/2024", "00/2024", "03/0000", "03/20", "1 /2024", "  /2024"};
    hostfw::test::ScriptedHostUi ui;
    QWidget window;
    // Both editors are children of the window, which deletes them.
    auto* e = new TDateEditPlus(&window);
    auto* other = new TMaskEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ui.clear();
        e->setText(QString::fromLatin1(text));
        // The focus is moved away first, so finding it in the editor afterwards can only be the
        // work of the check.
        other->setFocus();
        EXPECT_THROW(e->CheckValidDate(), hostfw::EAbort);
        ASSERT_EQ(ui.errors().size(), 1u);
        // The message quotes the text without its outer blanks: the last case appears as '/2024',
        // while '1 /2024' keeps the blank inside.
        const std::string shown = "'" + QString::fromLatin1(text).trimmed().toStdString() + "'";
        EXPECT_NE(ui.errors().front().find(shown), std::string::npos) << ui.errors().front();
        EXPECT_EQ(QApplication::focusWidget(), e->lineEdit());
        EXPECT_FALSE(e->GetDate().valid());
    }
}

TEST(TDateEditPlusTest, AClickOrAFocusGivenBackStillTakesTheDigits)
{
    hostfw::test::ScriptedHostUi ui;
    QWidget window;
    auto* e = new TDateEditPlus(&window);
    auto* other = new QToolButton(&window);
    other->move(0, 40);
    other->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    // Widgets get the keyboard focus only in an active window, and activation may come later than
    // the request for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    other->setFocus();
    // Clicks three pixels from the right edge, far from the first digit; the month typed next must
    // still fill the field from its start.
    QTest::mouseClick(e->lineEdit(), Qt::LeftButton, {},
                      QPoint(e->lineEdit()->width() - 3, e->lineEdit()->height() / 2));
    QTest::keyClicks(e->lineEdit(), QStringLiteral("032030"));
    EXPECT_EQ(e->text(), QStringLiteral("03/2030"));

    // A month that is not possible: the check gives the focus back, the next digits mend it.
    e->setText(QStringLiteral("13/2030"));
    other->setFocus();
    EXPECT_THROW(e->CheckValidDate(), hostfw::EAbort);
    // The cursor is not set here, unlike in type(): after the check gives the focus back, the new
    // digits must replace all of 13/2030 by themselves.
    QTest::keyClicks(e->lineEdit(), QStringLiteral("112030"));
    EXPECT_EQ(e->text(), QStringLiteral("11/2030"));
}

} // namespace
