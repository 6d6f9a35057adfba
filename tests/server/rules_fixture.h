#pragma once

#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "server/rules/dispatcher.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace cmpserver::testing {

// One test on a fresh database of the parameter's engine, with a small calendar world:
//   FILIAL  0001 Matriz (proc 2024-01-01), 0002 Filial Dois (proc 2024-03-15),
//           0003 Rescindida (rescinded), 0004 Filial Quatro (proc 2024-01-01)
//   PERIENTR 01 weekly Monday with the holiday check, 02 monthly day 31, 03 recurring
//           Wednesday every 2 weeks, 04 weekly without delivery days, 05 weekly Friday
//   FERICOMP 0001: 2024-01-08, 2024-01-09 (a Monday and the Tuesday after)
//   OPERADOR ADM, OPER2 (FILIOPER: 0001, 0002); PARAMGERAL unrestricted
//   GRUPFILI G1 (0001, 0002, 0003), G2 (0004)
// CALECOMP starts empty.
class RulesTest : public hostfw::test::EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    nlohmann::json call(const std::string& method, const nlohmann::json& args,
                        const std::string& op = "ADM");
    // Asserts ok and gives the answer.
    nlohmann::json ok(const std::string& method, const nlohmann::json& args,
                      const std::string& op = "ADM");
    // Asserts a refusal by the rules (code "refused") whose message contains `part`.
    void refused(const std::string& method, const nlohmann::json& args, const std::string& part,
                 const std::string& op = "ADM");

    void exec(const std::string& sql, const hostfw::db::Params& params = {});
    // PostgreSQL: every session the dispatcher opens from now on, and m_conn, write their
    // messages in another language (hostfw::test::foreignMessagesLocale), with the extra
    // settings given ("lock_timeout = '50ms'"). Empty when that worked, otherwise why not.
    std::string foreignLanguageSessions(const std::vector<std::string>& settings = {});
    void restrictBranches();
    // Adds CALECOMP rows directly (origin given), bypassing the rules.
    void seed(const std::string& branch, const std::string& peri,
              const std::vector<std::string>& days, const std::string& origin = "M");

    struct Day {
        std::string date;
        std::string next; // DTANTPROXENT, "" for null
        std::string origin;
        std::string ruleDay; // DTORIGEM, "" for null
        bool operator==(const Day&) const = default;
        // Readable in a failed comparison.
        friend void PrintTo(const Day& d, std::ostream* os)
        {
            *os << "{" << d.date << " next " << d.next << " " << d.origin << " " << d.ruleDay
                << "}";
        }
    };
    std::vector<Day> rows(const std::string& branch, const std::string& peri);
    std::vector<std::string> days(const std::string& branch, const std::string& peri);
    // Every CALECOMP row as text, to show that a refused call changed nothing.
    std::vector<std::string> snapshot();
    long long count(const std::string& sql);

    // The argument list of SetCaleComp: one delta over the calendar screen's four fields.
    static nlohmann::json deltaArgs(const std::vector<nlohmann::json>& changes);
    static nlohmann::json insert(const std::string& branch, const std::string& peri,
                                 const std::string& day);
    static nlohmann::json remove(const std::string& branch, const std::string& peri,
                                 const std::string& day);

    std::unique_ptr<hostfw::db::Connection> m_conn;
    std::unique_ptr<hostfw::db::ConnectionPool> m_pool;
    std::unique_ptr<Dispatcher> m_dispatcher;
};

// "YYYY-MM-DD" of every day of the year that the predicate accepts; an independent walk over
// the calendar for comparing with the calculation.
std::vector<std::string> daysOfYearWhere(int year, bool (*accept)(int year, int month, int day));

// Runs a suite on both engines.
#define CMPSERVER_RULES_SUITE(Suite)                                                           \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::ValuesIn(hostfw::test::allEngines()),   \
                             hostfw::test::engineTestName)

} // namespace cmpserver::testing
