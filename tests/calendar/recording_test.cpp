/*
 * Follows a day from the click in a month, through include and confirm, to the row in the database
 * and the mark on the screen. The plain tests start from an empty calendar and cover saving,
 * cancelling, the implicit post and holidays. The RefusedSave tests start with a day the server
 * has turned down, which stays pending on the screen until it is sent again or dropped. The
 * closing tests queue the answer to the question first, then close, then look at what was shown
 * and stored.
 */
#include "tests/calendar/calendar_fixture.h"

#include "platform/ui/tdb_calendar.h"

#include <QAction>
#include <QApplication>
#include <QMdiSubWindow>
#include <QTest>

namespace cmptest {
namespace {

using Recording = CalendarScreenTest;
using ::testing::ElementsAre;

TEST_F(Recording, AddedDayIsSavedOnTheServerAndReloaded)
{
    open();
    loadCalendar("0001", "01");
    pickDay(4, 10);
    click("sbtIncluir");
    EXPECT_FALSE(w("medCdPeriodicidade")->isEnabled()) << "the header waits during an insert";
    EXPECT_FALSE(w("speYear")->isEnabled());
    EXPECT_FALSE(w("medCdFilial")->isEnabled());
    EXPECT_TRUE(cal(4)->isEnabled());
    EXPECT_FALSE(cal(5)->isEnabled()) << "only the month of the new day takes input";
    // Drops the entries of the load, so that the front of the log is the first one of the save.
    ui().busyLog.clear();
    click("sbtConfirmar");
    EXPECT_TRUE(errors().empty());
    EXPECT_THAT(days("0001", "01"), ElementsAre("2030-04-10"));
    ASSERT_FALSE(ui().busyLog.empty());
    EXPECT_EQ(ui().busyLog.front(),
              std::make_pair(1, std::string("Gravando Calendário de Compras no Servidor...")));
    // The save raised the depth to 1; back at 0, the busy state was closed again.
    EXPECT_EQ(ui().busyDepth, 0);
    EXPECT_TRUE(cal(4)->isMarked(kYear, 4, 10));
    for (int m = 1; m <= 12; ++m)
        EXPECT_TRUE(cal(m)->isEnabled());
    EXPECT_FALSE(w("sbtIncluir")->isEnabled()) << "the day is now a delivery day";
    EXPECT_TRUE(w("sbtExcluir")->isEnabled());
}

TEST_F(Recording, CancelledInsertSendsNothing)
{
    open();
    loadCalendar("0001", "01");
    pickDay(4, 10);
    click("sbtIncluir");
    click("sbtCancelar");
    EXPECT_TRUE(days("0001", "01").empty());
    EXPECT_FALSE(cal(4)->isMarked(kYear, 4, 10));
    EXPECT_TRUE(cal(5)->isEnabled());
    EXPECT_TRUE(w("sbtIncluir")->isEnabled());
}

// There is no confirm here: moving from the 10th to the 11th is what saves the 10th, and the 11th
// is only selected, not added.
TEST_F(Recording, PickingAnotherDayPostsThePendingInsert)
{
    open();
    loadCalendar("0001", "01");
    pickDay(4, 10);
    click("sbtIncluir");
    pickDay(4, 11);
    EXPECT_THAT(days("0001", "01"), ElementsAre("2030-04-10"));
    EXPECT_TRUE(cal(4)->isMarked(kYear, 4, 10));
}

TEST_F(Recording, PurchaseHolidayIsRefusedOnlyWhenThePeriodicityKeepsOffHolidays)
{
    const struct {
        const char* periodicity;
        bool refused;
    } cases[] = {{"04", true}, {"01", false}};
    open();
    // Both rounds share one screen. The refused insert of the first leaves it browsing, so the
    // second can load another periodicity without cancelling anything.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.periodicity);
        clearShown();
        loadCalendar("0001", c.periodicity);
        pickDay(5, 2); // a purchase holiday of branch 0001
        click("sbtIncluir");
        // The refusal comes at include, before any confirm, so no insert is open and the other
        // months stay enabled.
        if (c.refused) {
            EXPECT_THAT(errors(), ElementsAre("Feriado nesta data."));
            EXPECT_TRUE(w("sbtIncluir")->isEnabled()) << "still browsing";
            EXPECT_TRUE(cal(6)->isEnabled());
            EXPECT_TRUE(days("0001", c.periodicity).empty());
        } else {
            click("sbtConfirmar");
            EXPECT_TRUE(errors().empty());
            EXPECT_THAT(days("0001", c.periodicity), ElementsAre("2030-05-02"));
        }
    }
}

// A save the server refuses: branch 0002 starts later than the processing branch, so the
// screen offers 10 April and the server refuses it.
class RefusedSave : public CalendarScreenTest {
protected:
    void SetUp() override
    {
        CalendarScreenTest::SetUp();
        // With processing starting on 1 June, 10 April lies before it and the server refuses the
        // day. Each test thus begins with one error shown and 10 April pending.
        h().db().execute("UPDATE FILIAL SET DTPROC = '2030-06-01' WHERE CDFILIAL = '0002'");
        open();
        loadCalendar("0002", "01");
        pickDay(4, 10);
        click("sbtIncluir");
        click("sbtConfirmar");
    }
};

TEST_F(RefusedSave, StaysInTheChangeLogAndGoesWithTheNextPost)
{
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(days("0002", "01").empty());
    EXPECT_TRUE(cal(4)->isMarked(kYear, 4, 10)) << "the row stays on the screen";
    EXPECT_TRUE(cal(5)->isEnabled());

    clearShown();
    // Moves the start back to 15 March, ahead of both 10 and 12 April, so the server now accepts
    // the two days.
    h().db().execute("UPDATE FILIAL SET DTPROC = '2030-03-15' WHERE CDFILIAL = '0002'");
    pickDay(4, 12);
    click("sbtIncluir");
    // One confirm sends the whole change log: the 10th left over from the refusal and the new
    // 12th.
    click("sbtConfirmar");
    EXPECT_TRUE(errors().empty());
    EXPECT_THAT(days("0002", "01"), ElementsAre("2030-04-10", "2030-04-12"));
}

TEST_F(RefusedSave, TheDayIsDrawnAsNotSavedAndTheMessageSaysHowToDropIt)
{
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], ::testing::HasSubstr("continua pendente"));
    EXPECT_THAT(errors()[0], ::testing::HasSubstr("Cancelar ou Verificar"));
    EXPECT_TRUE(cal(4)->isPending(kYear, 4, 10)) << "not drawn as a saved delivery day";
    // The neighbouring day shows that only the refused day is pending, not the whole month.
    EXPECT_FALSE(cal(4)->isPending(kYear, 4, 11));
    EXPECT_TRUE(w("sbtCancelar")->isEnabled()) << "the pending day can be dropped";
    EXPECT_TRUE(action("mnuCancelar")->isEnabled());
}

TEST_F(RefusedSave, CancelarOrVerificarDropsThePendingDay)
{
    for (const char* drop : {"sbtCancelar", "sbtVerificar"}) {
        SCOPED_TRACE(drop);
        // In the first round the pending day comes from SetUp. The first drop removes it, and as
        // the start date is still 1 June, adding it again is refused again.
        if (!cal(4)->isPending(kYear, 4, 10)) { // the second round makes its own refusal
            pickDay(4, 10);
            click("sbtIncluir");
            click("sbtConfirmar");
        }
        ASSERT_TRUE(cal(4)->isPending(kYear, 4, 10));
        clearShown();
        click(drop);
        EXPECT_TRUE(ui().shown.empty()) << "asked for, so dropped without a message";
        EXPECT_FALSE(cal(4)->isMarked(kYear, 4, 10));
        EXPECT_FALSE(cal(4)->isPending(kYear, 4, 10));
        EXPECT_FALSE(w("sbtCancelar")->isEnabled());
    }
    // From here the server would accept 10 April as well, so its absence from the rows below shows
    // that it left the change log and was not merely refused once more.
    h().db().execute("UPDATE FILIAL SET DTPROC = '2030-03-15' WHERE CDFILIAL = '0002'");
    pickDay(4, 12);
    click("sbtIncluir");
    click("sbtConfirmar");
    EXPECT_TRUE(errors().empty());
    EXPECT_THAT(days("0002", "01"), ElementsAre("2030-04-12")) << "the dropped day is not sent";
}

TEST_F(RefusedSave, ChangingTheHeaderDropsThePendingDayWithAMessage)
{
    clearShown();
    // Loads another branch while 10 April of branch 0002 is pending. The change log cannot follow
    // to the new header, so the day is dropped, and the user is told which one.
    loadCalendar("0001", "01");
    ASSERT_EQ(ui().shown.size(), 1u);
    EXPECT_EQ(ui().shown[0].kind, "message");
    EXPECT_THAT(ui().shown[0].text, ::testing::HasSubstr("10/04/2030"));
    EXPECT_FALSE(cal(4)->isMarked(kYear, 4, 10));

    clearShown();
    pickDay(4, 11);
    click("sbtIncluir");
    click("sbtConfirmar");
    EXPECT_TRUE(errors().empty()) << "the other branch's day is not sent again";
    EXPECT_THAT(days("0001", "01"), ElementsAre("2030-04-11"));
    // Branch 0002 would still refuse 10 April, so the check for no errors above is what shows that
    // it was not sent; this one confirms that nothing was stored.
    EXPECT_TRUE(days("0002", "01").empty());
}

// The ways a user closes the screen: Ctrl+W, the window's close box, Fechar.
void closeScreen(QWidget* form, const std::string& how)
{
    if (how == "Ctrl+W") {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
    } else if (how == "close box") {
        // The form sits inside an MDI subwindow, and the close box acts on that frame, so the
        // close has to reach the form through it.
        auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget());
        ASSERT_NE(sub, nullptr);
        sub->close();
    } else {
        // Any other value of how ends up here, so "Fechar" needs no test of its own.
        QTest::mouseClick(form->findChild<QWidget*>(QStringLiteral("sbtFechar")),
                          Qt::LeftButton);
    }
    QApplication::processEvents();
    // processEvents() leaves deferred deletes waiting, so a form that deletes itself later would
    // outlive the close. This deletes it now, before the caller looks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool closed(QWidget* form)
{
    // A closed form may already be deleted, so null counts as closed. Callers ask form() again
    // after the close and pass the result straight in.
    return !form || !form->isVisible();
}

// Closing with a day the server refused asks first, naming it: No keeps the screen open with
// the day still pending, Yes closes and nothing is sent.
TEST_F(RefusedSave, ClosingAsksBeforeDroppingThePendingDay)
{
    for (const char* how : {"Ctrl+W", "close box", "Fechar"}) {
        SCOPED_TRACE(how);
        // Selects the pending day again and puts the focus in the month, as Ctrl+W needs a focus
        // widget to go to.
        pickDay(4, 10);
        clearShown();
        // The answer must be queued before the close, because the question is asked and answered
        // within it.
        ui().messageAnswers.push_back(hostfw::mrNo);
        closeScreen(form(), how);
        ASSERT_EQ(ui().shown.size(), 1u);
        EXPECT_EQ(ui().shown[0].type, hostfw::DialogType::Confirmation);
        EXPECT_EQ(ui().shown[0].buttons, hostfw::mbYes | hostfw::mbNo);
        EXPECT_EQ(ui().shown[0].text, "Há dias incluídos e não gravados (10/04/2030). Deseja "
                                      "descartá-los e fechar a tela?");
        // An assert, since the checks after it and the next round use the screen that No must have
        // kept open.
        ASSERT_FALSE(closed(form()));
        EXPECT_TRUE(cal(4)->isPending(kYear, 4, 10));
        EXPECT_TRUE(w("sbtCancelar")->isEnabled());
    }
    clearShown();
    ui().messageAnswers.push_back(hostfw::mrYes);
    closeScreen(form(), "Fechar");
    EXPECT_EQ(ui().shown.size(), 1u);
    EXPECT_TRUE(closed(form()));
    EXPECT_TRUE(days("0002", "01").empty());

    // A new screen starts without the dropped day.
    clearShown();
    open();
    loadCalendar("0002", "01");
    EXPECT_FALSE(cal(4)->isPending(kYear, 4, 10));
    EXPECT_FALSE(cal(4)->isMarked(kYear, 4, 10));
}

// During an insert the same: No goes on with the insert, which can still be confirmed; Yes
// drops it. Without anything to drop the screen closes without a word.
TEST_F(Recording, ClosingDuringAnInsertAsksAndWithoutOneDoesNot)
{
    open();
    loadCalendar("0001", "01");
    pickDay(4, 10);
    click("sbtIncluir");
    ASSERT_FALSE(w("speYear")->isEnabled()) << "inserting";
    clearShown();
    ui().messageAnswers.push_back(hostfw::mrNo);
    closeScreen(form(), "Ctrl+W");
    ASSERT_EQ(ui().shown.size(), 1u);
    EXPECT_THAT(ui().shown[0].text, ::testing::HasSubstr("(10/04/2030)"));
    ASSERT_FALSE(closed(form()));
    EXPECT_FALSE(w("speYear")->isEnabled()) << "still inserting";
    // Confirms the same insert that was open before the question, which shows that No left it
    // untouched.
    click("sbtConfirmar");
    EXPECT_TRUE(errors().empty());
    EXPECT_THAT(days("0001", "01"), ElementsAre("2030-04-10"));

    pickDay(4, 11);
    click("sbtIncluir");
    clearShown();
    ui().messageAnswers.push_back(hostfw::mrYes);
    closeScreen(form(), "close box");
    EXPECT_EQ(ui().shown.size(), 1u);
    EXPECT_TRUE(closed(form()));
    // Only the day confirmed earlier is stored; the 11th went with the closed screen.
    EXPECT_THAT(days("0001", "01"), ElementsAre("2030-04-10")) << "the insert was dropped";

    for (const char* how : {"Ctrl+W", "close box", "Fechar"}) {
        SCOPED_TRACE(how);
        // Opened anew in each round, since the round before has closed the screen. No answer is
        // queued, as no question may come.
        open();
        loadCalendar("0001", "01");
        pickDay(4, 12);
        clearShown();
        closeScreen(form(), how);
        EXPECT_TRUE(ui().shown.empty()) << "nothing to drop, nothing asked";
        EXPECT_TRUE(closed(form()));
    }
}

TEST_F(Recording, IncludeFromTheMenuWorksLikeTheButton)
{
    open();
    loadCalendar("0001", "01");
    // The last day of the last month, at the far edge of the year view.
    pickDay(12, 31);
    action("mnuIncluir")->trigger();
    // Both steps go through the menu actions, without the buttons, and must still store the row.
    action("mnuConfirmar")->trigger();
    EXPECT_THAT(days("0001", "01"), ElementsAre("2030-12-31"));
}

} // namespace
} // namespace cmptest
