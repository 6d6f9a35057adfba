/*
 * Checks that GetPrevExporta announces exactly what SetExporta then does, without writing anything
 * itself. The first test takes the preview, runs the same export and recounts the differences from
 * the calendars before and after. The second covers destinations the run would refuse. byKey and
 * series turn rows into maps, so that both sides can be looked up by branch, periodicity and day.
 */
#include "tests/server/rules_fixture.h"

#include <algorithm>
#include <map>
#include <set>

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;

// The origin 0001 has Mondays of 01 (holiday check) and Fridays of 05 in February 2024. 0004
// has a purchase holiday on Monday 12 February, days by hand and calculated days in the
// window; 0002 processes from 15 March, so February is not the export's there; 0003 is
// rescinded.
class ExportPreview : public RulesTest {
protected:
    void SetUp() override
    {
        RulesTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // seeding would still run.
        if (IsSkipped())
            return;
        seed("0001", "01", {"2024-02-05", "2024-02-12", "2024-02-19", "2024-02-26"}, "C");
        seed("0001", "05", {"2024-02-02", "2024-02-09", "2024-02-16", "2024-02-23"}, "C");
        exec("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES ('0004', '2024-02-12')");
        seed("0004", "01", {"2024-02-05", "2024-02-07"}, "M");
        seed("0004", "01", {"2024-02-14"}, "C");
        seed("0004", "05", {"2024-02-09"}, "C");
        seed("0004", "05", {"2024-02-10"}, "M");
        seed("0002", "05", {"2024-02-20"}, "M");
    }

    static json args(const std::string& dest, const std::string& flag,
                     const std::string& op = "ADM")
    {
        return {"0001", "T", dest, flag, "2024-02-01", "2024-02-29", "", op};
    }

    // Preview rows as {CDFILIAL/CDPERIENTR: [state, added, removed, manual, kept]}.
    static std::map<std::string, std::vector<json>> byKey(const json& data)
    {
        // A row about a whole branch has a null periodicity and gets a key ending in the slash,
        // such as "0003/". Rows with equal keys would overwrite one another.
        std::map<std::string, std::vector<json>> out;
        for (const json& r : data["rows"]) {
            const std::string key =
                r[0].get<std::string>() + "/" + (r[2].is_null() ? "" : r[2].get<std::string>());
            out[key] = {r[4], r[5], r[6], r[7], r[8]};
        }
        return out;
    }

    std::map<std::string, Day> series(const std::string& branch, const std::string& peri)
    {
        std::map<std::string, Day> out;
        for (const Day& d : rows(branch, peri))
            out[d.date] = d;
        return out;
    }
};

TEST_P(ExportPreview, PreviewIsWhatTheRunWritesAndWritesNothing)
{
    const auto before = snapshot();
    const long long batches = count("SELECT COUNT(*) FROM CALEHIST");
    // SUM over an empty table gives NULL, which COALESCE turns into 0.
    const long long versions = count("SELECT COALESCE(SUM(NRVERSAO), 0) FROM CALEVERS");
    const json preview = ok("GetPrevExporta", args("", "T"))["data"];
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CALEHIST"), batches);
    EXPECT_EQ(count("SELECT COALESCE(SUM(NRVERSAO), 0) FROM CALEVERS"), versions);

    // For 0004/01 the days 5, 7 and 14 become 5, 13, 19 and 26: three added, two removed, of which
    // the 7th was by hand, and the 5th kept.
    const auto shown = byKey(preview);
    // The figures a buyer reads for 0004: 12 February moves to the 13th there.
    EXPECT_EQ(shown.at("0004/01"), (std::vector<json>{"E", 3, 2, 1, 1}));
    // Here 9 and 10 become 2, 9, 16 and 23: the 10th, entered by hand, goes and the 9th is kept.
    EXPECT_EQ(shown.at("0004/05"), (std::vector<json>{"E", 3, 1, 1, 1}));
    // 20 February is before 0002's processing date, so it is not counted as kept either.
    EXPECT_EQ(shown.at("0002/05"), (std::vector<json>{"E", 0, 0, 0, 0}));
    EXPECT_EQ(shown.at("0003/"), (std::vector<json>{"I", 0, 0, 0, 0}));
    EXPECT_EQ(shown.size(), 5u);

    // The run, and what it did day by day, against the preview.
    std::map<std::string, std::map<std::string, Day>> old;
    // Has to be read before the run, which overwrites these days.
    for (const char* b : {"0002", "0004"})
        for (const char* p : {"01", "05"})
            old[std::string(b) + "/" + p] = series(b, p);
    ok("SetExporta", args("", "T"));
    for (const auto& [key, was] : old) {
        SCOPED_TRACE(key);
        const std::string branch = key.substr(0, 4);
        const auto now = series(branch, key.substr(5));
        // ISO dates sort as text in date order. For 0002 the start is later than the window's end,
        // so no day can count as kept.
        const std::string from = branch == "0002" ? "2024-03-15" : "2024-02-01";
        long long added = 0, removed = 0, manual = 0, kept = 0;
        for (const auto& [day, d] : now)
            added += was.count(day) == 0;
        for (const auto& [day, d] : was) {
            if (now.count(day) == 0) {
                ++removed;
                // Days by hand are a part of the removed ones, not a further group.
                manual += d.origin == "M";
            } else if (day >= from && day <= "2024-02-29") {
                ++kept;
            }
        }
        EXPECT_EQ(shown.at(key), (std::vector<json>{"E", added, removed, manual, kept}));
    }
}

TEST_P(ExportPreview, DestinationsTheRunRefusesAreNamedAndNothingIsTried)
{
    // The origin in the list is merely left out (I), but the rescinded 0003 is refused (R). That
    // one refusal stops the whole export, so 0004, valid by itself, gets no figures.
    const json preview = ok("GetPrevExporta", args("_0001_0003_0004_", " "))["data"];
    const auto shown = byKey(preview);
    EXPECT_EQ(shown.at("0001/")[0], "I");
    EXPECT_EQ(shown.at("0003/")[0], "R");
    EXPECT_EQ(preview["rows"][1][9], "Filial 0003 com contrato rescindido.");
    EXPECT_EQ(shown.count("0004/01"), 0u);
    refused("SetExporta", args("_0001_0003_0004_", " "), "0003");

    // A branch the operator may not use is refused without its name.
    restrictBranches();
    // 0002 is allowed to OPER2 but has no row, since the refusal of 0004 again ends the preview.
    const json mine = ok("GetPrevExporta", args("_0002_0004_", " ", "OPER2"), "OPER2")["data"];
    ASSERT_EQ(mine["rows"].size(), 1u);
    EXPECT_EQ(mine["rows"][0][0], "0004");
    EXPECT_EQ(mine["rows"][0][4], "R");
    EXPECT_TRUE(mine["rows"][0][1].is_null());
    refused("GetPrevExporta", args("_0002_", " ", "ADM"), "operador", "OPER2");
}

} // namespace

CMPSERVER_RULES_SUITE(ExportPreview);

} // namespace cmpserver::testing
