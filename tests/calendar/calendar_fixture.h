#pragma once

#include "platform/core/variant.h"
#include "platform/db/connection.h"
#include "tests/support/module_harness.h"
#include "tests/support/screen_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QAction;

namespace hostfw {
class TDBCalendar;
} // namespace hostfw

namespace cmptest {

// The calendar screen opened through the real package, with the processing dates and a few
// rows of the test's year fixed, so that the date rules do not depend on the day the tests run.
class CalendarScreenTest : public ::testing::Test, public hostfw::test::ScreenDriver {
protected:
    static constexpr int kYear = 2030;      // a year without demo calendars
    static constexpr int kProcMonth = 3;    // processing date: 15 March 2030
    static constexpr int kProcDay = 15;

    explicit CalendarScreenTest(hostfw::test::ModuleHarness::Options options = {});
    void SetUp() override;
    void TearDown() override;

    hostfw::test::ModuleHarness& h() { return *m_harness; }
    hostfw::test::ScriptedHostUi& ui() { return m_harness->ui(); }

    // IniProc with the value, then the screen as shown and activated.
    QWidget* open(const hostfw::Variant& value = hostfw::Variant::null());
    QWidget* form() const;
    QWidget* drivenScreen() const override { return form(); }

    QAction* action(const char* name) const;
    hostfw::TDBCalendar* cal(int month) const;

    // User actions, besides the driver's.

    // Focus into the year view's scroll box: leaves the header panel.
    void leaveHeader();
    // Branch, periodicity and year typed in the header, then the header left.
    void loadCalendar(const QString& branch, const QString& periodicity, int year = kYear);
    void pickDay(int month, int day);

    // What was shown and the server's data.
    std::vector<std::string> errors() const { return m_harness->ui().errors(); }
    void clearShown() { m_harness->ui().clear(); }
    // The server's delivery days of the test year.
    std::vector<std::string> days(const std::string& branch, const std::string& periodicity);
    void addDays(const std::string& branch, const std::string& periodicity,
                 const std::vector<std::string>& isoDays);
    std::string var(const char* name) const;

private:
    hostfw::test::ModuleHarness::Options m_options;
    std::unique_ptr<hostfw::test::ModuleHarness> m_harness;
};

// The same in branch mode.
class BranchModeTest : public CalendarScreenTest {
protected:
    BranchModeTest();
};

} // namespace cmptest
