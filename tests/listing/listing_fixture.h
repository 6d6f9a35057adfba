#pragma once

#include "platform/report/tfrm_dados_ger_rel.h"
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

class QRadioButton;

namespace hostfw {
class TDateEditPlus;
} // namespace hostfw

namespace hostfw::db {
class Connection;
}

namespace listingtest {

// The listing screen opened as a user opens it: the calendar screen through the real package,
// then its print button, which runs the listing modally; the test's body runs as the modal
// script, while the screen is shown and active. Rows of a test year (2032, a leap year without
// demo calendars) are added so that the report's contents are known day by day:
//   0001/01: 15/01, 29/02, 01/03   0001/02: 01/04   0001/04: 03/02
//   0002/01: 10/02   0003/02: 20/02   0004/01: 05/02   0007/01: 12/02
class ListingTest : public ::testing::Test, public hostfw::test::ScreenDriver {
public:
    static constexpr int kYear = 2032;

    void SetUp() override;
    void TearDown() override;

    // The test year's rows above, on any migrated database.
    static void addTestDays(hostfw::db::Connection& c);

    hostfw::test::ModuleHarness& h() { return *m_harness; }
    hostfw::test::ScriptedHostUi& ui() { return m_harness->ui(); }

    // Clicks the calendar screen's print button with body as the listing's modal script.
    // Returns whether the body ran.
    bool withListing(const std::function<void(TfrmDadosGerRel& form)>& body);

    // Inside the body: the screen and its controls by name.
    TfrmDadosGerRel& form() const { return *m_form; }
    QWidget* drivenScreen() const override { return m_form; }
    // The outer control of the focus widget (a month editor for its inner edit).
    QString focusedName() const;

    // User actions, besides the driver's.
    void choose(const char* radioName);
    // Types the grouping code from the start of the field (after erasing it), then leaves it.
    void typeGrouping(const QString& code, bool leave = true);
    void setMonths(const QString& first, const QString& last);

    // The five parameters as the report's query declares them, filled by the screen's handler.
    hostfw::db::Params reportParams();

    // The module variables.
    std::string& var(const char* name) const;
    bool primVez() const;

    std::vector<std::string> errors() const { return m_harness->ui().errors(); }
    void clearShown() { m_harness->ui().clear(); }

    // Answers for the next pick lists: marks the rows whose first column is in codes.
    void answerPickMany(std::vector<std::string> codes);

    // The tables the scripted dialogs showed, of one kind.
    std::vector<hostfw::test::ScriptedHostUi::Shown> shownOf(const std::string& kind) const;

private:
    std::unique_ptr<hostfw::test::ModuleHarness> m_harness;
    TfrmDadosGerRel* m_form = nullptr;
};

} // namespace listingtest
