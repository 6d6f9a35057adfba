/*
 * Builds the surroundings of the export screen tests and the actions they share. SetUp starts the
 * harness, puts the relay in front of its server, fixes the dates and deliveries and opens the
 * calendar screen. runExport and answerPreview do not act on a dialog directly: they queue scripts
 * that the modal dialogs take in order as they open, so a script must be queued before the click
 * that leads to its dialog. Screens talk through the relay, while serverDays goes straight to the
 * server.
 */
#include "tests/export/export_fixture.h"

#include "platform/core/session.h"
#include "platform/db/connection.h"
#include "platform/net/net_connection.h"
#include "platform/ui/tdate_edit_plus.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tspin_edit.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTest>

#include <algorithm>

using hostfw::TSpinEdit;

namespace cmptest {

using hostfw::db::Params;

void ExportScreenTest::SetUp()
{
    m_harness = std::make_unique<hostfw::test::ModuleHarness>();
    m_relay = std::make_unique<CallRelay>(h().serverPort());
    // The calendar screen connects at its creation: through the relay from the start.
    hostfw::session().webPort = m_relay->port();
    // Every branch gets 1 January 2030 as its processing date, so results do not change with the
    // day the tests run.
    h().db().execute("UPDATE FILIAL SET DTPROC = :D",
                     Params().set("D", hostfw::Date(kYear, 1, 1)));
    addDays("0001", "01", {"2030-01-07", "2030-01-14", "2030-02-04", "2030-03-04"});
    addDays("0001", "02", {"2030-01-10", "2030-02-10", "2030-03-10"});

    m_calendar = h().openCalendarScreen(hostfw::Variant::null());
    ASSERT_NE(m_calendar, nullptr);
    // Drops what opening the calendar screen left behind, so a test starts with empty records.
    ui().clear();
    m_relay->clear();
}

void ExportScreenTest::TearDown()
{
    // The harness goes first, so that anything it still sends while closing finds the relay
    // listening.
    m_harness.reset();
    m_relay.reset();
}

void ExportScreenTest::runExport(const std::function<void()>& script, const QString& year)
{
    m_calendar->findChild<TSpinEdit*>(QStringLiteral("speYear"))->setText(year);
    QApplication::processEvents();
    // Queued before the click below, since the dialog is modal and the click returns only after it
    // has closed. The script is captured by copy.
    ui().modalScripts.push_back([this, script](hostfw::ModalForm& modal) {
        auto& dialog = dynamic_cast<QWidget&>(modal);
        dialog.activateWindow();
        // A failed ASSERT leaves only this lambda: the script is then skipped, and the test is
        // marked as failed.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QApplication::processEvents();
        ui().clear(); // what the script sees starts with the screen shown
        script();
    });
    QWidget* button = m_calendar->findChild<QWidget*>(QStringLiteral("sbtExportar"));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QApplication::processEvents();
}

void ExportScreenTest::answerPreview(bool goOn,
                                     const std::function<void(hostfw::GridDialog&)>& look)
{
    // The queued answer outlives this call, so both arguments are captured by copy; an empty look
    // is allowed and skipped.
    ui().modalScripts.push_back([goOn, look](hostfw::ModalForm& modal) {
        auto& dialog = dynamic_cast<hostfw::GridDialog&>(modal);
        QApplication::processEvents();
        if (look)
            look(dialog);
        QTest::keyClick(dialog.grid(), goOn ? Qt::Key_Return : Qt::Key_Escape);
        QApplication::processEvents();
    });
}

TfrmExportCaleComp* ExportScreenTest::form() const
{
    // Read from the launcher's variable at each call, so it follows a newly created screen and can
    // be null before the first one.
    return *m_harness->variable<TfrmExportCaleComp*>("frmExportCaleComp");
}

void ExportScreenTest::pickCodes(const std::vector<std::string>& codes)
{
    answerPickMany(ui(), codes, PickMatch::AnyColumn);
}

void ExportScreenTest::setMonths(const QString& first, const QString& last)
{
    setMonthText("depDtIni", first);
    setMonthText("depDtFim", last);
}

std::vector<std::string> ExportScreenTest::serverDays(const std::string& branch,
                                                      const std::string& peri)
{
    hostfw::TNetConnection net;
    net.objectName = "Cmp01100.rdmCaleComp";
    // The server's own port and not the relay's, so these reads never appear among the calls a
    // test counts.
    net.port = h().serverPort();
    const hostfw::CallResult r = net.call("GetCaleComp", {branch, peri, std::to_string(kYear)});
    EXPECT_TRUE(r.ok) << r.message;
    const hostfw::DataPacket p = hostfw::DataPacket::fromJson(r.data);
    // Found by name, so the order of the server's columns does not matter.
    const int column = p.fieldIndex("DTENTREGA");
    std::vector<std::string> out;
    for (const hostfw::Row& row : p.rows)
        out.push_back(row.at(static_cast<std::size_t>(column)).toDate().iso());
    return out;
}

void ExportScreenTest::addDays(const std::string& branch, const std::string& peri,
                               const std::vector<std::string>& isoDays)
{
    for (const std::string& day : isoDays)
        h().db().execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM)"
                         " VALUES (:F, :P, :D, 'M')",
                         Params().set("F", branch).set("P", peri).set(
                             "D", *hostfw::Date::parseIso(day)));
    // As every write of CALECOMP must: the servers' answer cache checks this version.
    h().db().execute("UPDATE CALEVERS SET NRVERSAO = NRVERSAO + 1 WHERE CDFILIAL = :F",
                     Params().set("F", branch));
}

} // namespace cmptest
