#include "tests/calendar/calendar_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>

#include <algorithm>
#include <iterator>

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

// The read-only names of the header show from their first letter and whole, and the screen
// grows to hold them ("Quinzenal recorrente" had shown as "uinzenal recorrente").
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
        // Shown disabled, yet dark enough to read on its grey.
        const QImage image = edit->grab().toImage();
        int ink = 255;
        for (int y = 4; y < image.height() - 4; ++y) // inside the frame
            for (int x = 4; x < image.width() / 2; ++x)
                ink = std::min(ink, qGray(image.pixel(x, y)));
        const QColor back = edit->palette().color(QPalette::Disabled, QPalette::Base);
        EXPECT_GE(qGray(back.rgb()) - ink, 80);
    }
    EXPECT_EQ(w<QLineEdit>("edtNmServico")->text(), "Quinzenal recorrente");
    // Grown, not squeezed: the screen holds what its controls need, and none covers another.
    EXPECT_GE(form()->width(), form()->minimumSizeHint().width());
    const char* const row[] = {"medCdFilial", "edtNmFilial", "medCdPeriodicidade",
                               "edtNmServico", "speYear", "grbLegenda"};
    for (size_t i = 0; i + 1 < std::size(row); ++i) {
        const QRect left(w(row[i])->mapTo(form(), QPoint()), w(row[i])->size());
        const QRect right(w(row[i + 1])->mapTo(form(), QPoint()), w(row[i + 1])->size());
        EXPECT_LE(left.right(), right.left()) << row[i] << " / " << row[i + 1];
    }
}

} // namespace
} // namespace cmptest
