// Every refusal the rules can make, provoked on the real rules: each answers code "refused"
// with its stable reason, every reason of the server's catalogue is reached, and
// docs/protocol.md's catalogue lists exactly the server's reasons.
#include "server/rules/refusal_reasons.h"
#include "tests/net/protocol_doc.h"
#include "tests/server/rules_fixture.h"

#include <functional>
#include <set>

namespace cmpserver::testing {
namespace {

using nlohmann::json;

// Runs once per engine on the fixture's fresh database. The helpers read batch numbers through
// m_conn, while the rules themselves run through the dispatcher's own pool.
class RefusalReasonsTest : public RulesTest {
protected:
    // Takes the highest number to be the newest batch, so it has to be read before another change
    // is recorded.
    long long lastBatch() { return count("SELECT MAX(NRLOTE) FROM CALEHIST"); }

    // The batch a change recorded.
    long long changed(const std::string& method, const json& args)
    {
        // ok() reports a failure without stopping the test. If the change fails, the number
        // returned below belongs to whichever batch was last before it.
        ok(method, args);
        return lastBatch();
    }

    // Lets the next statements store values the schema's checks forbid, as a database that
    // lost its checks would hold them.
    void dropHolidayRuleCheck()
    {
        if (engine() == hostfw::db::Engine::SQLite) {
            exec("PRAGMA ignore_check_constraints = ON");
            return;
        }
        // The constraint is found by the column its definition mentions, so the test does not
        // depend on its name. The table name is in lower case because PostgreSQL folds unquoted
        // names that way.
        const auto names = m_conn->select(
            "SELECT conname FROM pg_constraint WHERE conrelid = 'perientr'::regclass"
            " AND contype = 'c' AND pg_get_constraintdef(oid) ILIKE '%idregraferi%'");
        // With no match there would be no row to read below, and with several one check would stay
        // in force. A failed assertion leaves only this helper; the case that called it goes on.
        ASSERT_EQ(names.rows.size(), 1u);
        // The name comes from the catalogue in its stored case, so it is quoted to keep PostgreSQL
        // from folding it.
        exec("ALTER TABLE PERIENTR DROP CONSTRAINT \"" + names.rows[0].at(0).toText() + "\"");
    }
};

// One way to provoke a refusal. Several cases may share a reason, and provoke does its own set-up,
// which happens only when the loop reaches the case.
struct Case {
    const char* reason;
    const char* what;
    std::function<json()> provoke;
};

// All cases share one database and leave their rows behind, so their order is part of the test.
TEST_P(RefusalReasonsTest, EveryRefusalNamesADocumentedReasonAndEveryReasonIsGiven)
{
    const auto doc = test::ProtocolDoc::read(PROTOCOL_DOC);
    std::set<std::string> documented;
    // The set answers the membership checks below. A failed insert is how a name listed twice
    // shows up.
    for (const auto& r : doc.refusalReasons)
        EXPECT_TRUE(documented.insert(r.name).second) << "documented twice: " << r.name;

    // Only the branch, periodicity, start and length vary between cases. The length counts months
    // from the start, so 12 months from 9999-06-01 run past the year 9999.
    const auto calculate = [&](const char* branch, const char* peri, const char* start,
                               long long months) {
        return call("CalculaEntregas", {branch, peri, start, "2024-01-01", months, "S"});
    };
    const auto undo = [&](long long batch) { return call("DesfazCaleComp", {batch}); };
    // Cases run from top to bottom. Once the undo case has moved the processing date of 0004 to
    // 2025-07-01, later changes to that branch must use later days, as 2025-07-04 and 2025-08-08
    // do.
    const std::vector<Case> cases = {
        {"branch_code_invalid", "a branch code of a sign",
         [&] { return call("GetCaleComp", {"0!", "01", "2024"}); }},
        {"periodicity_code_invalid", "a periodicity code too long",
         [&] { return call("DelCaleCompDia", {"0001", "123", "2025-06-02"}); }},
        {"branch_unknown", "no such branch",
         [&] { return call("DelCaleCompDia", {"0099", "01", "2025-06-02"}); }},
        {"branch_rescinded", "a change of a rescinded branch",
         [&] { return call("DelCaleCompDia", {"0003", "01", "2025-06-02"}); }},
        {"periodicity_unknown", "no such periodicity",
         [&] { return call("DelCaleCompDia", {"0001", "99", "2025-06-02"}); }},
        {"operator_mismatch", "another operator named",
         [&] { return call("GetFilial", {"OUTRO"}); }},
        {"before_processing_date", "a day added before the processing date",
         [&] { return call("SetCaleComp", deltaArgs({insert("0002", "01", "2024-03-11")})); }},
        {"before_processing_date", "a month before the processing date",
         [&] { return call("DelCaleCompMes", {"0002", "01", "2024-01-01", "02/2024"}); }},
        {"before_processing_date", "a year before the processing date",
         [&] { return call("DelCaleCompAno", {"0002", "01", "2024-01-01", "2023"}); }},
        {"before_processing_date", "a calculation before the processing date",
         [&] { return calculate("0002", "05", "2023-01-01", 12); }},
        {"before_processing_date", "an undo of days now before the processing date",
         [&] {
             // The day is added while the processing date of 0004 is still 2024-01-01, so the
             // change is accepted and leaves a batch to undo.
             const long long batch =
                 changed("SetCaleComp", deltaArgs({insert("0004", "05", "2025-06-06")}));
             // Moves the processing date past the recorded day: 2025-06-06 now lies before
             // 2025-07-01, so the undo is refused. The new date stays for the cases that follow.
             exec("UPDATE FILIAL SET DTPROC = :D WHERE CDFILIAL = '0004'",
                  hostfw::db::Params().set("D", hostfw::Date(2025, 7, 1)));
             return undo(batch);
         }},
        {"holiday", "a purchase holiday added",
         [&] { return call("SetCaleComp", deltaArgs({insert("0001", "01", "2024-01-08")})); }},
        {"already_delivery_day", "a delivery day added again",
         [&] {
             // Seeding writes the row directly, so the insert below is the first the rules see of
             // this day.
             seed("0001", "05", {"2025-06-06"});
             return call("SetCaleComp", deltaArgs({insert("0001", "05", "2025-06-06")}));
         }},
        {"dates_reversed", "the first day after the last",
         [&] { return call("GetVerifica", {"0001", "T", "2024-12-31", "2024-01-01"}); }},
        {"argument_form", "neither form of GetCaleCompExp",
         [&] { return call("GetCaleCompExp", {"0001", "T"}); }},
        {"grouping_unknown", "an export to an unknown grouping",
         [&] {
             // Puts a delivery inside the exported year, so that a lack of deliveries cannot be
             // the reason given.
             seed("0001", "05", {"2025-06-13"});
             return call("SetExporta",
                         {"0001", "T", "", "T", "2025-01-01", "2025-12-31", "ZZ", "ADM"});
         }},
        {"nothing_to_export", "an origin without deliveries",
         [&] {
             // By now 0004 holds 2025-06-06 from the undo case. The range in 2030 keeps that day
             // out.
             return call("SetExporta",
                         {"0004", "T", "", "T", "2030-01-01", "2030-12-31", "", "ADM"});
         }},
        {"no_destination", "only the origin as destination",
         [&] {
             return call("SetExporta",
                         {"0001", "T", "_0001_", " ", "2025-01-01", "2025-12-31", "", "ADM"});
         }},
        {"months_invalid", "no months", [&] { return calculate("0001", "01", "2025-01-01", 0); }},
        {"beyond_year_9999", "a calculation past 9999",
         [&] { return calculate("0001", "01", "9999-06-01", 12); }},
        {"recurring_whole_year", "a recurring periodicity from February",
         [&] { return calculate("0001", "03", "2025-02-01", 12); }},
        {"no_delivery_days", "a periodicity without delivery days",
         [&] { return calculate("0001", "04", "2025-01-01", 12); }},
        {"day_type_invalid", "a day type the calculation does not know",
         [&] {
             // Unlike the holiday rule in the next case, this odd value is stored without lifting
             // a check first.
             exec("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDDIANUTIL, IDTIPODIA)"
                  " VALUES ('09', 'Tipo estranho', 'N', 'X')");
             return calculate("0001", "09", "2025-01-01", 12);
         }},
        {"holiday_rule_invalid", "a holiday rule the calculation does not know",
         [&] {
             // Must come before the insert, which the schema's check would otherwise reject.
             dropHolidayRuleCheck();
             exec("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDDIANUTIL, IDTIPODIA,"
                  " IDREGRAFERI) VALUES ('08', 'Regra estranha', 'S', 'S', 'X')");
             // Gives 08 the same weekly Monday as 01, so that missing delivery days cannot be the
             // reason given.
             exec("INSERT INTO DIASENTR (CDPERIENTR, NRDIAENTR, NRINTERVALO)"
                  " VALUES ('08', 2, 1)");
             return calculate("0001", "08", "2025-01-01", 12);
         }},
        {"batch_not_found", "no such batch", [&] { return undo(987654); }},
        {"batch_empty", "a batch that changed nothing",
         [&] { return undo(changed("DelCaleCompDia", {"0004", "05", "2025-07-04"})); }},
        {"later_batch", "a later batch changed the same day",
         [&] {
             // Two batches touch 2025-08-01: this one adds the day and the next removes it.
             // Undoing the first is refused because the second came later.
             const long long first =
                 changed("SetCaleComp", deltaArgs({insert("0001", "05", "2025-08-01")}));
             changed("DelCaleCompDia", {"0001", "05", "2025-08-01"});
             return undo(first);
         }},
        {"batch_undone", "a batch undone twice",
         [&] {
             // Depends on the case above running just before. A case put between them that records
             // a batch would change which one is undone here. The number is kept in a variable
             // because both undos must name the same batch.
             const long long removal = lastBatch(); // the removal of the case before
             ok("DesfazCaleComp", {removal});
             return undo(removal);
         }},
        {"day_changed_later", "a day changed outside the history",
         [&] {
             const long long batch =
                 changed("SetCaleComp", deltaArgs({insert("0004", "05", "2025-08-08")}));
             // Deleting through m_conn bypasses the rules, so the history still holds 2025-08-08
             // as added while the calendar lacks it. The statement clears the whole series,
             // including 2025-06-06 from the earlier undo case.
             exec("DELETE FROM CALECOMP WHERE CDFILIAL = '0004' AND CDPERIENTR = '05'");
             return undo(batch);
         }},
        {"no_branch_access", "a branch not the operator's",
         [&] {
             // OPER2 is linked to 0001 and 0002 only, so 0004 is out of reach. The restriction
             // stays on, so a case added after this one would run under it.
             restrictBranches();
             return call("GetCaleComp", {"0004", "01", "2024"}, "OPER2");
         }},
    };

    // Collects the reasons actually answered, not the expected ones, so a wrong answer cannot
    // count as coverage.
    std::set<std::string> given;
    for (const Case& c : cases) {
        // Five cases share before_processing_date, so the trace needs the description as well as
        // the reason to tell them apart.
        SCOPED_TRACE(std::string(c.reason) + ": " + c.what);
        const json answer = c.provoke();
        // The defaults are chosen to fail: an answer without "ok" reads as true here, and a
        // missing code or reason reads as empty text.
        EXPECT_EQ(answer.value("ok", true), false) << answer.dump();
        EXPECT_EQ(answer.value("code", ""), "refused") << answer.dump();
        EXPECT_FALSE(answer.value("message", "").empty()) << answer.dump();
        EXPECT_EQ(answer.value("reason", ""), c.reason) << answer.dump();
        EXPECT_TRUE(documented.count(answer.value("reason", "")))
            << "not in docs/protocol.md's Refusal reasons: " << answer.dump();
        given.insert(answer.value("reason", ""));
    }

    // Every reason the server knows is given by some call above, and the page lists those,
    // in the server's order.
    std::vector<std::string> known;
    // Walks the server's own catalogue, so a reason added there fails the test until a case
    // provokes it.
    for (const auto& info : refusalReasons()) {
        known.push_back(info.name);
        EXPECT_TRUE(given.count(info.name)) << "no case gives " << info.name;
    }
    // Built as a list because the set above has lost the page's order.
    std::vector<std::string> listed;
    for (const auto& r : doc.refusalReasons)
        listed.push_back(r.name);
    // Comparing whole lists catches a missing name, an extra one and a different order alike.
    EXPECT_EQ(listed, known);
}

// The other ok-false codes name no reason: the code is the reason.
TEST_P(RefusalReasonsTest, OnlyRefusalsByTheRulesCarryAReason)
{
    // The fixture's call() checks a reason against the method's descriptor only for the code
    // "refused", so it can carry an unknown method too.
    const json noMethod = call("ApagaTudo", json::array());
    EXPECT_EQ(noMethod.value("code", ""), "unknown_method");
    EXPECT_FALSE(noMethod.contains("reason")) << noMethod.dump();
    // Goes to the dispatcher directly because call() fills in the right object name. The method is
    // one that succeeds below, so only the object is at fault.
    const json noObject =
        m_dispatcher->call("ADM", "Cmp01100.rdmOutro", "GetAgruFili", json::array());
    EXPECT_EQ(noObject.value("code", ""), "unknown_object");
    EXPECT_FALSE(noObject.contains("reason")) << noObject.dump();
    const json done = ok("GetAgruFili", json::array());
    EXPECT_FALSE(done.contains("reason")) << done.dump();
}

// Without this the TEST_P bodies have no engine to run on.
CMPSERVER_RULES_SUITE(RefusalReasonsTest);

} // namespace
} // namespace cmpserver::testing
