#include "tests/calendar/calendar_fixture.h"

#include "platform/ui/elided_label.h"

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

// The periodicity's holiday rule beside its title shows whole, on a second line where its
// room is short: at the screen's default size and with the screen as narrow as it goes. Each
// rule of the demo periodicities and the closest-day rule, the longest of them.
TEST_F(ScreenFit, HolidayRuleShowsWhole)
{
    const struct {
        const char* periodicity;
        const char* rule;
    } cases[] = {
        {"01", "Entrega também em feriado"},
        {"04", "Feriado: próximo dia útil"},
        {"06", "Feriado: dia útil anterior"},
        {"07", "Feriado: sem entrega"},
        {"08", "Feriado: dia útil mais próximo"},
    };
    h().db().executeScript("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDDIANUTIL, IDTIPODIA,"
                           " IDREGRAFERI) VALUES ('08', 'Mais próximo', 'S', 'S', 'C');"
                           "INSERT INTO DIASENTR (CDPERIENTR, NRDIAENTR) VALUES ('08', 3)");
    open();
    auto* sub = qobject_cast<QMdiSubWindow*>(form()->parentWidget());
    ASSERT_NE(sub, nullptr);
    sub->showNormal();
    auto* rule = w<hostfw::ElidedLabel>("lblRegraFeriado");
    const int lineHeight = rule->fontMetrics().lineSpacing();
    for (const bool narrowest : {false, true}) {
        if (narrowest)
            sub->resize(sub->minimumSizeHint().width(), sub->height());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.periodicity) + (narrowest ? " narrowest" : " default"));
            loadCalendar("0001", c.periodicity);
            QApplication::processEvents();
            ASSERT_EQ(rule->text(), QString::fromUtf8(c.rule));
            EXPECT_EQ(rule->shownText(), rule->text());
            EXPECT_EQ(rule->toolTip(), rule->text());
            EXPECT_GE(rule->height(), rule->heightForWidth(rule->width()));
            // However narrow its column gets, the label's own wrapping takes three lines.
            EXPECT_LE(rule->heightForWidth(rule->minimumWidth()), 3 * lineHeight)
                << "three lines at most";
            const QRect label(rule->mapTo(form(), QPoint()), rule->size());
            const QRect year(w("lblYear")->mapTo(form(), QPoint()), w("lblYear")->size());
            EXPECT_LE(label.right(), year.left()) << "beside the title, clear of the year";
        }
    }
}

} // namespace
} // namespace cmptest
