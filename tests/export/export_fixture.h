#pragma once

#include "export/tfrm_export_cale_comp.h"
#include "platform/ui/grid_dialog.h"
#include "tests/export/call_relay.h"
#include "tests/support/module_harness.h"
#include "tests/support/screen_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cmptest {

// The export screen opened the way a user opens it: the calendar screen through the real
// package, then its export button, with the real server behind a relay that keeps the calls.
// Processing dates are 1 January of kYear for every branch, and the origin 0001 has a few
// deliveries of the periodicities 01 and 02 in kYear, so the rules do not depend on today.
class ExportScreenTest : public ::testing::Test, public hostfw::test::ScreenDriver {
protected:
    static constexpr int kYear = 2030; // a year without demo calendars

    void SetUp() override;
    void TearDown() override;

    hostfw::test::ModuleHarness& h() { return *m_harness; }
    hostfw::test::ScriptedHostUi& ui() { return m_harness->ui(); }
    CallRelay& relay() { return *m_relay; }

    // Queues the script for the export screen and presses the calendar screen's export
    // button with the year text; the script runs while the screen is shown and active.
    void runExport(const std::function<void()>& script, const QString& year = "2030");

    // The screen last created by the launcher (frmExportCaleComp).
    TfrmExportCaleComp* form() const;
    QWidget* drivenScreen() const override { return form(); }

    // User actions on the export screen, besides the driver's.

    // Queues the answer of the export's preview: `look` sees the dialog as shown, then Enter
    // goes on or Esc stops.
    void answerPreview(bool goOn = true,
                       const std::function<void(hostfw::GridDialog&)>& look = {});

    // Queues the answer of the next pick list: the rows holding one of the codes are marked.
    void pickCodes(const std::vector<std::string>& codes);
    // Both months, as the editors show them ("MM/yyyy"; "" blanks the editor).
    void setMonths(const QString& first, const QString& last);

    std::vector<std::string> errors() const { return m_harness->ui().errors(); }
    // Deliveries of a branch and periodicity in kYear, read back from the server.
    std::vector<std::string> serverDays(const std::string& branch, const std::string& peri);
    void addDays(const std::string& branch, const std::string& peri,
                 const std::vector<std::string>& isoDays);

private:
    std::unique_ptr<hostfw::test::ModuleHarness> m_harness;
    std::unique_ptr<CallRelay> m_relay;
    QWidget* m_calendar = nullptr;
};

} // namespace cmptest
