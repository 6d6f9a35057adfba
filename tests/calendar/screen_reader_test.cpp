// The calendar screen read over AT-SPI, as a screen reader reads it: the real package on the
// real xcb platform under Xvfb, Qt registered on the accessibility bus of a D-Bus session of
// the test's own (run-under-atspi), and a pyatspi script (atspi_walk.py) walking the tree.
#include "tests/calendar/calendar_fixture.h"

#include "platform/core/date.h"
#include "platform/ui/tdb_calendar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace cmptest {
namespace {

using hostfw::db::Params;

class ScreenReader : public CalendarScreenTest {
protected:
    void addDay(const char* iso, const char* origin, const char* ruleDay = nullptr)
    {
        Params p;
        p.set("D", *hostfw::Date::parseIso(iso)).set("O", origin);
        p.add("R", hostfw::FieldType::Date);
        if (ruleDay)
            p.paramByName("R").setAsDate(*hostfw::Date::parseIso(ruleDay));
        h().db().execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM,"
                         " DTORIGEM) VALUES ('0001', '01', :D, :O, :R)",
                         p);
    }
};

TEST_F(ScreenReader, TheCalendarScreenReadsAsABuyerHearsIt)
{
    const char* walker = std::getenv("HOSTFW_ATSPI_WALKER");
    const char* python = std::getenv("HOSTFW_ATSPI_PYTHON");
    if (!walker || !python)
        GTEST_SKIP() << "run through run-under-atspi (ctest does)";

    // January 2028 of the demo calendar, replaced by days of known origin.
    h().db().execute("DELETE FROM CALECOMP WHERE CDFILIAL = '0001' AND CDPERIENTR = '01'"
                     " AND DTENTREGA >= :A AND DTENTREGA <= :B",
                     Params()
                         .set("A", hostfw::Date(2028, 1, 1))
                         .set("B", hostfw::Date(2028, 1, 31)));
    addDay("2028-01-03", "M");
    addDay("2028-01-04", "C", "2028-01-02");
    addDay("2028-01-05", "C");
    h().db().execute("UPDATE CALEVERS SET NRVERSAO = NRVERSAO + 1 WHERE CDFILIAL = '0001'");
    ASSERT_NE(open(), nullptr);
    loadCalendar("0001", "01", 2028);
    ASSERT_TRUE(errors().empty());
    pickDay(1, 3);
    ASSERT_TRUE(cal(1)->hasFocus());
    ASSERT_EQ(cal(1)->day(), 3);

    QProcess reader;
    reader.setProgram(QString::fromLocal8Bit(python));
    reader.setArguments({QString::fromLocal8Bit(walker), QStringLiteral("--pid"),
                         QString::number(QCoreApplication::applicationPid()),
                         QStringLiteral("--screen"), QStringLiteral("Calendário de Compras"),
                         QStringLiteral("--table"), QStringLiteral("Janeiro de 2028"),
                         QStringLiteral("--selected"),
                         QStringLiteral("segunda-feira, 3 de janeiro de 2028, dia de entrega, manual"),
                         QStringLiteral("--next-day"),
                         QStringLiteral("terça-feira, 4 de janeiro de 2028"),
                         QStringLiteral("--next-description"),
                         QStringLiteral("dia de entrega, movido, selecionado")});
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QByteArray said;
    QEventLoop loop;
    // The script asks for the key once it listens for the announcement.
    QObject::connect(&reader, &QProcess::readyReadStandardOutput, [&] {
        while (reader.canReadLine()) {
            const QByteArray line = reader.readLine();
            said += line;
            if (line.trimmed() == "PRESS Right")
                QTest::keyClick(cal(1), Qt::Key_Right);
        }
    });
    QObject::connect(&reader, &QProcess::finished, &loop, &QEventLoop::quit);
    // The screen answers the script's questions from this loop; a script that never ends is
    // stopped at the deadline.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(90000);
    QElapsedTimer took;
    took.start();
    reader.start();
    ASSERT_TRUE(reader.waitForStarted()) << "cannot run " << python;
    loop.exec();
    if (reader.state() != QProcess::NotRunning) {
        reader.kill();
        reader.waitForFinished();
        said += reader.readAll();
        FAIL() << "the screen reader script did not finish in time:\n" << said.constData();
    }
    said += reader.readAll();
    std::printf("%s(%lld ms)\n", said.constData(), static_cast<long long>(took.elapsed()));
    EXPECT_EQ(reader.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(reader.exitCode(), 0) << said.constData();
    EXPECT_EQ(cal(1)->day(), 4) << "the key was pressed once";
}

} // namespace
} // namespace cmptest
