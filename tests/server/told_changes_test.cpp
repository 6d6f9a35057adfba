#include "tests/server/rules_fixture.h"

#include "server/rules/calculate_method.h"
#include "server/rules/change_recorder.h"
#include "server/rules/method_table.h"

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;
using Internal::CallArgs;
using Internal::CallContext;

// CalculaEntregas, which says what it writes, records the same history as the copy of its scope
// taken before and compared after: each call runs twice on the same rows, once each way, and the
// batch, its days and series, and the calendar left must be the same.
class ToldChanges : public RulesTest {
protected:
    struct Case {
        const char* name;
        json args;
        std::vector<std::string> setup = {};
        json prior = nullptr;             // the same method run after the set-up, unrecorded
        std::vector<std::string> touched = {}; // after the prior run
        bool changes = true;              // whether the call changes any day
    };
    struct Recorded {
        std::vector<std::string> batch, days, series, calendar;
    };

    std::vector<std::string> lines(const std::string& sql, long long batch)
    {
        std::vector<std::string> out;
        for (const auto& r : m_conn->select(sql, hostfw::db::Params().set("N", batch)).rows) {
            std::string line;
            for (const auto& v : r)
                line += (v.isEmpty() ? std::string()
                         : v.type() == hostfw::Variant::Type::DateTime ? v.toDate().iso()
                                                                      : v.toText())
                        + "|";
            out.push_back(line);
        }
        return out;
    }

    // One call recorded one way, in a transaction left to roll back: the twin starts from the
    // same rows. A copy is compared into HISTDIF first, or straight into the batch.
    Recorded recordOnce(const Case& c, bool told, bool throughWorkTable = true)
    {
        const auto run = &Internal::calculaEntregas;
        const char* const method = "CalculaEntregas";
        hostfw::db::Transaction tx(*m_conn);
        CallContext ctx{*m_conn, "ADM", std::nullopt};
        for (const std::string& sql : c.setup)
            exec(sql);
        if (!c.prior.is_null()) {
            CallArgs prior(c.prior);
            run(ctx, prior);
        }
        for (const std::string& sql : c.touched)
            exec(sql);
        CallArgs args(c.args);
        Internal::ChangeScope scope = Internal::findMethod(method)->history(ctx, args);
        EXPECT_TRUE(scope.toldByMethod);
        scope.toldByMethod = told;
        Internal::ChangeRecorder recorder(ctx, scope);
        ctx.recorder = &recorder;
        run(ctx, args);
        if (throughWorkTable)
            recorder.compare();
        const long long batch = recorder.record(method, args.all());
        Recorded r;
        r.batch = lines("SELECT CDOPERADOR, NMMETODO, DSARGUMENTOS, NRLOTEDESF FROM CALEHIST"
                        " WHERE NRLOTE = :N",
                        batch);
        r.days = lines("SELECT CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMANT, DTORIGEMANT,"
                       " CDFILIORIGANT, IDORIGEMNOV, DTORIGEMNOV, CDFILIORIGNOV"
                       " FROM CALEHISTDIA WHERE NRLOTE = :N"
                       " ORDER BY CDFILIAL, CDPERIENTR, DTENTREGA",
                       batch);
        r.series = lines("SELECT CDFILIAL, CDPERIENTR, QTINCL, QTEXCL FROM CALEHISTSERIE"
                         " WHERE NRLOTE = :N ORDER BY CDFILIAL, CDPERIENTR",
                         batch);
        r.calendar = snapshot();
        return r;
    }

    void expectTwins(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Recorded copied = recordOnce(c, false);
            const Recorded told = recordOnce(c, true);
            const Recorded direct = recordOnce(c, false, false);
            EXPECT_EQ(direct.days, copied.days);
            EXPECT_EQ(direct.series, copied.series);
            EXPECT_EQ(told.batch, copied.batch);
            EXPECT_EQ(told.days, copied.days);
            EXPECT_EQ(told.series, copied.series);
            EXPECT_EQ(told.calendar, copied.calendar);
            EXPECT_EQ(told.days.empty(), !c.changes);
        }
    }
};

// An exported day came from 0003, which a calculated day never has.
std::string day(const char* branch, const char* peri, const char* date, const char* origin,
                const char* ruleDay = nullptr)
{
    return std::string("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM,"
                       " DTORIGEM, CDFILIORIG) VALUES ('")
           + branch + "', '" + peri + "', '" + date + "', '" + origin + "', "
           + (ruleDay ? "'" + std::string(ruleDay) + "'" : std::string("NULL")) + ", "
           + (std::string(origin) == "E" ? "'0003'" : "NULL") + ")";
}

std::string set(const char* columns, const char* date)
{
    return std::string("UPDATE CALECOMP SET ") + columns
           + " WHERE CDFILIAL = '0001' AND CDPERIENTR = '01' AND DTENTREGA = '" + date + "'";
}

// Mondays of 01 in January and February 2024 on 0001, whose 8th and 9th are purchase holidays.
TEST_P(ToldChanges, ACalculationRecordsWhatTheCopyWould)
{
    const json calc = {"0001", "01", "2024-01-01", "2024-01-01", 2, "S"};
    expectTwins({
        {.name = "into an empty series", .args = calc},
        {.name = "over days of every kind",
         .args = calc,
         .setup = {day("0001", "01", "2023-12-25", "C"), day("0001", "01", "2024-01-15", "C"),
                   day("0001", "01", "2024-01-22", "C", "2024-01-21"),
                   day("0001", "01", "2024-01-29", "E"), day("0001", "01", "2024-01-16", "C"),
                   day("0001", "01", "2024-01-17", "E", "2024-01-15"),
                   day("0001", "01", "2024-02-05", "M"), day("0001", "01", "2024-02-07", "M"),
                   day("0001", "01", "2024-03-04", "C")}},
        {.name = "over its own days",
         .args = calc,
         .prior = calc,
         .changes = false},
        {.name = "over its own days touched since",
         .args = calc,
         .prior = calc,
         .touched = {"UPDATE CALECOMP SET DTORIGEM = NULL, DTANTPROXENT = NULL",
                     set("DTORIGEM = '2024-02-11'", "2024-02-12"),
                     set("IDORIGEM = 'E'", "2024-02-19"), set("IDORIGEM = 'M'", "2024-01-29"),
                     set("CDFILIORIG = '0003'", "2024-02-05"),
                     "DELETE FROM CALECOMP WHERE DTENTREGA = '2024-02-26'"}},
    });
}

} // namespace

CMPSERVER_RULES_SUITE(ToldChanges);

} // namespace cmpserver::testing
