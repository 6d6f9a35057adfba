#include "tests/calendar/calendar_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>

namespace cmptest {
namespace {

using ScreenFit = CalendarScreenTest;

// Room inside a line edit for its text: its width less the frame and margins, which are the
// part of its size hint (17 'x') that is not text.
int textRoom(const QLineEdit& edit)
{
    const QFontMetrics fm(edit.font());
    return edit.width() - (edit.sizeHint().width() - fm.horizontalAdvance(QLatin1Char('x')) * 17);
}

// The read-only names of the header show from their first letter and whole, with the screen
// at the size it opens with ("Quinzenal recorrente" had shown as "uinzenal recorrente").
TEST_F(ScreenFit, HeaderNamesShowWhole)
{
    open();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form()->parentWidget()))
        sub->showNormal();
    loadCalendar("0001", "03");
    QApplication::processEvents();
    for (const char* name : {"edtNmFilial", "edtNmServico"}) {
        SCOPED_TRACE(name);
        auto* edit = w<QLineEdit>(name);
        ASSERT_FALSE(edit->text().isEmpty());
        EXPECT_EQ(edit->cursorPosition(), 0);
        EXPECT_GE(textRoom(*edit), edit->fontMetrics().horizontalAdvance(edit->text()));
    }
    EXPECT_EQ(w<QLineEdit>("edtNmServico")->text(), "Quinzenal recorrente");
}

} // namespace
} // namespace cmptest
