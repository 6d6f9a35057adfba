// Times the calendar screen against the bare server round trip it rests on, in one run:
//  - from IniProc to the twelve month calendars painted with a loaded year;
//  - one reload after a keystroke in the year field;
// each beside a bare GetCaleComp call through TNetConnection. Prints the figures and what
// the screen adds (goal: under 20 ms for a reload).

#include "platform/core/session.h"
#include "platform/net/net_connection.h"
#include "platform/ui/tdb_calendar.h"
#include "platform/ui/tspin_edit.h"
#include "tests/support/module_harness.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using hostfw::TDBCalendar;
using hostfw::TSpinEdit;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeMedian(int runs, const std::function<void()>& step)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        step();
        ms.push_back(msSince(start));
    }
    return median(ms);
}

QWidget* child(QWidget* form, const char* name)
{
    return form->findChild<QWidget*>(QString::fromUtf8(name));
}

void typeInto(QWidget* target, const QString& text)
{
    target->setFocus();
    auto* edit = qobject_cast<QLineEdit*>(target);
    const int length = edit ? edit->text().size() : 0;
    QTest::keyClick(target, Qt::Key_End);
    for (int i = 0; i < length; ++i)
        QTest::keyClick(target, Qt::Key_Backspace);
    QTest::keyClicks(target, text);
}

// Paints every month calendar now, as the screen shows them.
void paintMonths(QWidget* form)
{
    for (int m = 1; m <= 12; ++m)
        static_cast<TDBCalendar*>(child(form, ("dbc" + std::to_string(m)).c_str()))->repaint();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = 30;
    const std::string year = std::to_string(hostfw::Date::today().year()); // demo calendars

    hostfw::test::ModuleHarness harness;
    harness.mainWindow().resize(1400, 1000);

    hostfw::TNetConnection bare;
    bare.objectName = "Cmp01100.rdmCaleComp";
    bare.beforeConnect = [](hostfw::TNetConnection& c) {
        c.host = hostfw::WebURL();
        c.port = hostfw::WebPort();
    };
    bare.connect();
    auto roundTrip = [&] {
        hostfw::CheckResultServ(bare.call("GetCaleComp", {"0001", "01", year}), true, 0);
    };
    roundTrip(); // warm up
    const double serverMs = timeMedian(runs, roundTrip);

    // Opening: IniProc, the periodicity typed, the header left (validations and load), the
    // twelve months painted. The screen is closed again after each run.
    auto openAndLoad = [&] {
        harness.iniProc(hostfw::Variant::null());
        QWidget* form = harness.find("frmCaleComp");
        typeInto(child(form, "medCdPeriodicidade"), "01");
        child(form, "scbFormulario")->setFocus();
        QApplication::processEvents();
        paintMonths(form);
    };
    harness.mainWindow().activateWindow();
    if (!QTest::qWaitForWindowActive(&harness.mainWindow()))
        std::fprintf(stderr, "the main window did not become active\n");
    std::vector<double> openMs;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        openAndLoad();
        openMs.push_back(msSince(start));
        harness.closeAll();
        for (QMdiSubWindow* sub : harness.mdiArea().subWindowList())
            delete sub;
    }

    // Reload on a keystroke: the year's last digit typed again each run.
    openAndLoad();
    QWidget* form = harness.find("frmCaleComp");
    auto* yearEdit = static_cast<TSpinEdit*>(child(form, "speYear"))->lineEdit();
    yearEdit->setFocus();
    QTest::keyClick(yearEdit, Qt::Key_End);
    std::vector<double> keyMs;
    for (int i = 0; i < runs; ++i) {
        QTest::keyClick(yearEdit, Qt::Key_Backspace);
        const auto start = Clock::now();
        QTest::keyClick(yearEdit, year.back());
        QApplication::processEvents();
        paintMonths(form);
        keyMs.push_back(msSince(start));
    }
    // A figure of an empty screen would mean nothing: the year must show its deliveries.
    int marks = 0;
    auto* january = static_cast<TDBCalendar*>(child(form, "dbc1"));
    for (int d = 1; d <= 31; ++d)
        marks += january->isMarked(std::stoi(year), 1, d) ? 1 : 0;
    if (marks == 0 || !harness.ui().errors().empty()) {
        std::fprintf(stderr, "the calendar did not load (%zu messages)\n",
                     harness.ui().errors().size());
        return 1;
    }

    const double open = median(openMs);
    const double key = median(keyMs);
    std::printf("calendar bench (median of %d runs, year %s, branch 0001, periodicity 01)\n",
                runs, year.c_str());
    std::printf("  bare GetCaleComp round trip        %8.2f ms\n", serverMs);
    std::printf("  IniProc to twelve months painted   %8.2f ms  (adds %7.2f ms, %.1fx)\n", open,
                open - serverMs, open / serverMs);
    std::printf("  reload after a year keystroke      %8.2f ms  (adds %7.2f ms, %.1fx)\n", key,
                key - serverMs, key / serverMs);
    std::printf("  goal: a reload adds under 20 ms    %s\n",
                key - serverMs < 20.0 ? "met" : "NOT met");
    std::printf("  delivery days marked in January    %d\n", marks);
    return 0;
}
