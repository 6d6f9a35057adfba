#include "tests/e2e/e2e_fixture.h"

#include "platform/core/date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <thread>

using cmpserver::test::E2eTest;
using hostfw::Date;
using nlohmann::json;

namespace {

class ExportKill : public E2eTest {
protected:
    using Calendar = std::map<std::string, std::set<std::pair<std::string, std::string>>>;

    // Every branch's (periodicity, day) pairs.
    Calendar calendars() const
    {
        Calendar out;
        const auto p = db()->select("SELECT CDFILIAL, CDPERIENTR, DTENTREGA FROM CALECOMP");
        for (const auto& row : p.rows)
            out[row[0].toText()].emplace(row[1].toText(), row[2].toDate().iso());
        return out;
    }

    json exportArgs() const
    {
        const std::string y = std::to_string(Date::today().year());
        return {"0001", "T", "", "T", y + "-01-01", y + "-12-31", "", "DEMO"};
    }
};

constexpr int destinations = 400;

} // namespace

// The export runs in one transaction: a server killed while it runs leaves every destination
// either as it was or wholly exported, never half.
TEST_P(ExportKill, KilledInTheMiddleLeavesEachDestinationWholeOrUntouched)
{
    const Date jan1(Date::today().year(), 1, 1);
    {
        auto c = db();
        hostfw::db::Transaction tx(*c);
        for (int i = 0; i < destinations; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "X%03d", i);
            c->execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC)"
                       " VALUES (:C, :N, 'N', :D)",
                       hostfw::db::Params()
                           .set("C", code)
                           .set("N", std::string("Destino ") + code)
                           .set("D", jan1));
        }
        tx.commit();
    }
    const std::string token = login("DEMO", demoPassword);

    // A first export sets every destination to the origin's year and tells how long one takes.
    const auto t0 = std::chrono::steady_clock::now();
    auto [status, res] = call(token, "SetExporta", exportArgs());
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(status, 200) << res.dump();
    ASSERT_EQ(res.at("ok"), true) << res.dump();
    const Calendar first = calendars();
    ASSERT_FALSE(first.at("X000").empty());

    // The origin loses its second half-year of one periodicity: a second export changes
    // every destination.
    db()->execute("DELETE FROM CALECOMP WHERE CDFILIAL = '0001' AND CDPERIENTR = :P"
                  " AND DTENTREGA >= :D",
                  hostfw::db::Params()
                      .set("P", first.at("X000").begin()->first)
                      .set("D", Date(jan1.year(), 7, 1)));

    std::thread exporter([&, token] { call(token, "SetExporta", exportArgs()); });
    std::this_thread::sleep_for(took / 2);
    m_server->kill(SIGKILL);
    exporter.join();
    const Calendar afterKill = calendars();

    // The same export run to its end gives the wholly exported state.
    startServer();
    std::tie(status, res) = call(login("DEMO", demoPassword), "SetExporta", exportArgs());
    ASSERT_EQ(res.at("ok"), true) << res.dump();
    const Calendar exported = calendars();

    int untouched = 0;
    int whole = 0;
    for (int i = 0; i < destinations; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "X%03d", i);
        SCOPED_TRACE(code);
        ASSERT_NE(first.at(code), exported.at(code));
        const auto& got = afterKill.at(code);
        if (got == first.at(code))
            ++untouched;
        else if (got == exported.at(code))
            ++whole;
        else
            ADD_FAILURE() << "half exported";
    }
    // One transaction: all or none.
    EXPECT_TRUE(untouched == destinations || whole == destinations)
        << untouched << " untouched, " << whole << " exported";
    std::printf("killed after %lld ms: %d destinations untouched, %d exported\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took / 2).count()),
                untouched, whole);
}

INSTANTIATE_TEST_SUITE_P(Engines, ExportKill, ::testing::ValuesIn(hostfw::test::allEngines()),
                         hostfw::test::engineTestName);
