/*
 * Checks what GetOrigCaleComp tells about how a calendar day came to be: its origin letter, the
 * rule day it was moved from, the branch it was copied from, and who wrote it and when. Days are
 * written through the three changing methods, or seeded without a stamp, and then read back by
 * branch, periodicity and year. origins() trims the answer to the columns that can be compared
 * exactly, and the time is checked by its date alone.
 */
#include "tests/server/rules_fixture.h"

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;

class DayOrigin : public RulesTest {
protected:
    // GetOrigCaleComp's rows, each as [day, origin, rule day, origin branch, operator]; the
    // time is checked apart, as it is the server's clock.
    json origins(const std::string& branch, const std::string& peri, const std::string& year,
                 const std::string& op = "ADM")
    {
        const json r = ok("GetOrigCaleComp", {branch, peri, year}, op);
        json out = json::array();
        for (const json& row : r["data"]["rows"])
            out.push_back({row[0], row[1], row[2], row[3], row[4]});
        return out;
    }
};

// Each writer fills a different branch or periodicity, so one read shows one writer's rows. The
// calculation must run before the export, which copies its days from 0001 to 0004.
TEST_P(DayOrigin, EveryWriterLeavesItsOperatorAndTime)
{
    // By hand (OPER2), calculated (ADM, 0001 has holidays on 8 and 9 January), exported.
    ok("SetCaleComp", deltaArgs({insert("0001", "05", "2024-01-03")}), "OPER2");
    ok("CalculaEntregas", {"0001", "01", "2024-01-01", "2024-01-01", 1, "S"});
    ok("SetExporta", {"0001", "_01_", "_0004_", " ", "2024-01-01", "2024-01-10", "", "ADM"});

    EXPECT_EQ(origins("0001", "05", "2024"),
              json::parse(R"([["2024-01-03", "M", null, null, "OPER2"]])"));
    // The rule gave 8 January, but the 8th and 9th are holidays, so the delivery moved to the 10th
    // and the 8th is kept as the rule day.
    EXPECT_EQ(origins("0001", "01", "2024")[1],
              json::parse(R"(["2024-01-10", "C", "2024-01-08", null, "ADM"])"));
    // The copy names its source branch but not the rule day: 10 January has null there, although
    // the same day in 0001 has the 8th.
    EXPECT_EQ(origins("0004", "01", "2024"),
              json::parse(R"([["2024-01-01", "E", null, "0001", "ADM"],
                              ["2024-01-10", "E", null, "0001", "ADM"]])"));
    const json r = ok("GetOrigCaleComp", {"4", "1", "2024"});
    EXPECT_EQ(r["args"], json({"0004", "01", "2024"}));
    EXPECT_EQ(r["data"]["fields"][5], json({{"name", "DTULTALT"}, {"type", "datetime"},
                                            {"size", 0}}));
    for (const json& row : r["data"]["rows"]) {
        // "YYYY-MM-DDTHH:MM:SS" of today.
        ASSERT_TRUE(row[5].is_string()) << row.dump();
        EXPECT_EQ(row[5].get<std::string>().substr(0, 10), hostfw::Date::today().iso());
    }
}

// Rows with no stamp must be readable, with nulls for the operator and the time.
TEST_P(DayOrigin, DaysFromBeforeTheStampHaveNoOperatorAndTime)
{
    seed("0001", "01", {"2024-03-04"}, "C");
    const json r = ok("GetOrigCaleComp", {"0001", "01", "2024"});
    EXPECT_EQ(r["data"]["rows"],
              json::parse(R"([["2024-03-04", "C", null, null, null, null]])"));
    // Only that year.
    EXPECT_TRUE(ok("GetOrigCaleComp", {"0001", "01", "2025"})["data"]["rows"].empty());
    // An unknown branch reads as empty here, where SetCaleComp refuses it.
    EXPECT_TRUE(ok("GetOrigCaleComp", {"0099", "01", "2024"})["data"]["rows"].empty());
}

TEST_P(DayOrigin, HostileReadsAreRefused)
{
    seed("0004", "01", {"2024-03-04"}, "M");
    restrictBranches();
    // OPER2 may use 0001 and 0002 only.
    refused("GetOrigCaleComp", {"0004", "01", "2024"}, "sem acesso", "OPER2");
    // A permitted branch with no days gives an empty answer, so the refusal above comes from the
    // branch and not from a lack of rows.
    EXPECT_TRUE(ok("GetOrigCaleComp", {"0001", "01", "2024"}, "OPER2")["data"]["rows"].empty());
    refused("GetOrigCaleComp", {"0'; --", "01", "2024"}, "inválido");
    // A bad year throws BadRequest, while the bad branch code above is an ordinary refusal with a
    // message.
    for (const char* year : {"0", "10000", "", "20x4", "-1", "2024 OR 1=1"}) {
        SCOPED_TRACE(year);
        EXPECT_THROW(call("GetOrigCaleComp", {"0001", "01", year}), BadRequest);
    }
}

CMPSERVER_RULES_SUITE(DayOrigin);

} // namespace

} // namespace cmpserver::testing
