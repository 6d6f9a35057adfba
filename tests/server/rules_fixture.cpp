/*
 * Builds a small calendar database for each rules test and gives the test two ways into it. Calls
 * go through the dispatcher and its connection pool, as the server's rules would run, while set-up
 * and inspection use m_conn directly and bypass those rules. SetUp() must fill the tables before a
 * test calls anything, and TearDown() releases the objects in reverse order. The call helpers
 * check the shape of each answer, and the readers turn calendar rows into plain text that compares
 * the same way on both engines.
 */
#include "tests/server/rules_fixture.h"

#include "server/rules/method_table.h"
#include "server/rules/refusal_reasons.h"

#include <algorithm>

namespace cmpserver::testing {

using hostfw::Date;
using hostfw::db::Params;

namespace {

// Emptiness is tested before the type, so a null date gives "" and is not converted. A date-time
// is cut to its ISO date, so any time of day is lost.
std::string text(const hostfw::Variant& v)
{
    if (v.isEmpty())
        return "";
    if (v.type() == hostfw::Variant::Type::DateTime)
        return v.toDate().iso();
    return v.toText();
}

} // namespace

void RulesTest::SetUp()
{
    EngineTest::SetUp();
    // A skip in the base set-up ends only that function. Without this check the code would go on
    // to open a database for a skipped test.
    if (IsSkipped())
        return;
    m_conn = openMigrated();

    // restrictBranches() later updates this row, so it has to exist even though it restricts
    // nothing.
    exec("INSERT INTO PARAMGERAL (IDRESTRFILIOPER) VALUES ('N')");
    struct BranchRow {
        const char* code;
        const char* name;
        const char* rescinded;
        Date proc;
    };
    // The later date of 0002 lets one day count differently per branch: 2024-03-11 is before its
    // 2024-03-15 but after the 2024-01-01 of 0001.
    for (const BranchRow& b : {BranchRow{"0001", "Matriz", "N", Date(2024, 1, 1)},
                               BranchRow{"0002", "Filial Dois", "N", Date(2024, 3, 15)},
                               BranchRow{"0003", "Rescindida", "S", Date(2024, 1, 1)},
                               BranchRow{"0004", "Filial Quatro", "N", Date(2024, 1, 1)}})
        exec("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC)"
             " VALUES (:C, :N, :R, :D)",
             Params().set("C", b.code).set("N", b.name).set("R", b.rescinded).set("D", b.proc));
    struct PeriRow {
        const char* code;
        const char* holiday;
        const char* type;
    };
    // The three types in use are S for weekly, M for monthly and R for recurring. Only 01 has the
    // holiday flag set.
    for (const PeriRow& p : {PeriRow{"01", "S", "S"}, PeriRow{"02", "N", "M"},
                             PeriRow{"03", "N", "R"}, PeriRow{"04", "N", "S"},
                             PeriRow{"05", "N", "S"}})
        exec("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDDIANUTIL, IDTIPODIA)"
             " VALUES (:C, :N, :H, :T)",
             Params().set("C", p.code).set("N", std::string("Periodicidade ") + p.code)
                 .set("H", p.holiday).set("T", p.type));
    // Weekdays count from Sunday as 1, so 2 is Monday, 4 Wednesday and 6 Friday. For the monthly
    // 02 the number is the day of the month, 31. Periodicity 04 gets no row on purpose: tests need
    // one without delivery days.
    exec("INSERT INTO DIASENTR (CDPERIENTR, NRDIAENTR, NRINTERVALO) VALUES ('01', 2, 1)");
    exec("INSERT INTO DIASENTR (CDPERIENTR, NRDIAENTR, NRINTERVALO) VALUES ('02', 31, 1)");
    exec("INSERT INTO DIASENTR (CDPERIENTR, NRDIAENTR, NRINTERVALO) VALUES ('03', 4, 2)");
    exec("INSERT INTO DIASENTR (CDPERIENTR, NRDIAENTR, NRINTERVALO) VALUES ('05', 6, 1)");
    // The 8th is a Monday, so the weekly Monday of 01 meets a holiday on 0001. Other branches have
    // none.
    for (const Date d : {Date(2024, 1, 8), Date(2024, 1, 9)})
        exec("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES ('0001', :D)",
             Params().set("D", d));
    exec("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES ('ADM', 'Administrador')");
    exec("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES ('OPER2', 'Operador Dois')");
    // These links start to matter when restrictBranches() is called. ADM has none.
    exec("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'OPER2')");
    exec("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'OPER2')");
    exec("INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('G1', 'Grupo Um')");
    exec("INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('G2', 'Grupo Dois')");
    for (const char* b : {"0001", "0002", "0003"})
        exec("INSERT INTO FILIGRUPFILI (CDGRUPFILI, CDFILIAL) VALUES ('G1', :B)",
             Params().set("B", b));
    exec("INSERT INTO FILIGRUPFILI (CDGRUPFILI, CDFILIAL) VALUES ('G2', '0004')");

    // The pool opens the same database as m_conn, after the rows above are in place.
    m_pool = std::make_unique<hostfw::db::ConnectionPool>(url(), 4);
    m_dispatcher = std::make_unique<Dispatcher>(*m_pool);
}

void RulesTest::TearDown()
{
    // The dispatcher was built on the pool, so it goes first. After a skipped set-up the pointers
    // are null and the resets do nothing.
    m_dispatcher.reset();
    m_pool.reset();
    m_conn.reset();
}

nlohmann::json RulesTest::call(const std::string& method, const nlohmann::json& args,
                               const std::string& op)
{
    // The object name is fixed here; a test of another object has to use m_dispatcher itself.
    nlohmann::json r = m_dispatcher->call(op, Dispatcher::objectName, method, args);
    // Every refusal a test provokes is one its method's descriptor names.
    if (r.value("code", "") == Dispatcher::refusedCode) {
        const Internal::MethodDescriptor* m = Internal::findMethod(method);
        const std::string reason = r.value("reason", "");
        const auto& all = refusalReasons();
        // The answer carries the reason as text, while the descriptor holds catalogue values, so
        // the name is looked up first.
        const auto info = std::find_if(all.begin(), all.end(), [&](const RefusalReasonInfo& i) {
            return reason == i.name;
        });
        // The order of the conditions matters: an unknown method or reason fails the check before
        // either is dereferenced. The answer is returned even then.
        EXPECT_TRUE(m && info != all.end() && m->reasons.has(info->reason))
            << method << " gave a reason its descriptor does not name: " << r.dump();
    }
    return r;
}

nlohmann::json RulesTest::ok(const std::string& method, const nlohmann::json& args,
                             const std::string& op)
{
    const auto r = call(method, args, op);
    // A missing "ok" counts as failure. The check does not stop the test, so the caller may still
    // receive a failed answer.
    EXPECT_TRUE(r.value("ok", false)) << method << " " << args.dump() << " -> " << r.dump();
    return r;
}

void RulesTest::refused(const std::string& method, const nlohmann::json& args,
                        const std::string& part, const std::string& op)
{
    const auto r = call(method, args, op);
    // The default is true, so an answer without "ok" fails here as well.
    EXPECT_FALSE(r.value("ok", true)) << method << " " << args.dump() << " -> " << r.dump();
    // An empty part is found in any message, so pass some text if the message matters.
    EXPECT_NE(r.value("message", "").find(part), std::string::npos)
        << "message: " << r.value("message", "") << "\nexpected to contain: " << part;
    EXPECT_EQ(r.value("code", ""), "refused");
    const std::string reason = r.value("reason", "");
    // call() compares the reason with the method's descriptor only when the code is "refused";
    // this check runs whatever the code is.
    EXPECT_TRUE(std::any_of(refusalReasons().begin(), refusalReasons().end(),
                            [&](const RefusalReasonInfo& i) { return reason == i.name; }))
        << "a refusal without a reason of the catalogue: " << r.dump();
    EXPECT_FALSE(r.contains("data"));
}

void RulesTest::exec(const std::string& sql, const Params& params)
{
    // Runs on m_conn, so nothing done here passes through the rules or their history.
    m_conn->execute(sql, params);
}

std::string RulesTest::foreignLanguageSessions(const std::vector<std::string>& settings)
{
    // Switches the open m_conn first. If that fails, the reason is returned before the database's
    // own settings are touched.
    const std::string reason = hostfw::test::switchToForeignMessages(*m_conn);
    if (!reason.empty())
        return reason;
    // The database is this test's own; the settings are the test's, never outside input.
    const std::string db = m_conn->select("SELECT current_database()").rows.at(0).at(0).toText();
    // A database setting reaches only sessions started afterwards, so call this before the
    // dispatcher opens its connections. The name is joined in as text because ALTER DATABASE takes
    // no bound parameters.
    exec("ALTER DATABASE " + db + " SET lc_messages TO '" + hostfw::test::foreignMessagesLocale
         + "'");
    for (const std::string& setting : settings)
        exec("ALTER DATABASE " + db + " SET " + setting);
    return {};
}

void RulesTest::restrictBranches()
{
    // Has no WHERE, and nothing here turns it back, so it holds for the rest of the test.
    exec("UPDATE PARAMGERAL SET IDRESTRFILIOPER = 'S'");
}

void RulesTest::seed(const std::string& branch, const std::string& peri,
                     const std::vector<std::string>& dayList, const std::string& origin)
{
    // Each text must be a valid ISO date, since the parse result is dereferenced unchecked. The
    // next-delivery and rule-day columns are not set.
    for (const std::string& d : dayList)
        exec("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM)"
             " VALUES (:B, :P, :D, :O)",
             Params().set("B", branch).set("P", peri).set("D", *Date::parseIso(d))
                 .set("O", origin));
}

std::vector<RulesTest::Day> RulesTest::rows(const std::string& branch, const std::string& peri)
{
    // The columns stand in the order of the fields of Day, which is filled by position. Sorting by
    // date lets tests compare with a literal list.
    const auto p = m_conn->select("SELECT DTENTREGA, DTANTPROXENT, IDORIGEM, DTORIGEM"
                                  " FROM CALECOMP WHERE CDFILIAL = :B AND CDPERIENTR = :P"
                                  " ORDER BY DTENTREGA",
                                  Params().set("B", branch).set("P", peri));
    std::vector<Day> out;
    for (const auto& r : p.rows)
        out.push_back({text(r[0]), text(r[1]), text(r[2]), text(r[3])});
    return out;
}

std::vector<std::string> RulesTest::days(const std::string& branch, const std::string& peri)
{
    std::vector<std::string> out;
    for (const Day& d : rows(branch, peri))
        out.push_back(d.date);
    return out;
}

std::vector<std::string> RulesTest::snapshot()
{
    // Also reads CDFILIORIG, which rows() leaves out. The sort makes two snapshots comparable.
    const auto p = m_conn->select("SELECT CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT,"
                                  " IDORIGEM, DTORIGEM, CDFILIORIG FROM CALECOMP"
                                  " ORDER BY CDFILIAL, CDPERIENTR, DTENTREGA");
    std::vector<std::string> out;
    for (const auto& r : p.rows) {
        std::string line;
        // Each value ends with a bar, so an empty one keeps its place: a bare manual day reads
        // 0001|01|2024-01-15||M|||.
        for (const auto& v : r)
            line += text(v) + "|";
        out.push_back(line);
    }
    return out;
}

long long RulesTest::count(const std::string& sql)
{
    const auto p = m_conn->select(sql);
    // Reads the first column of the first row, so the query must return a row; an aggregate such
    // as COUNT or MAX does.
    return p.rows.at(0).at(0).toInteger();
}

// The field order here fixes the order of values in the rows made by insert() and remove().
nlohmann::json RulesTest::deltaArgs(const std::vector<nlohmann::json>& changes)
{
    // json::array: a braced list of one element would be that element itself.
    return nlohmann::json::array({nlohmann::json{{"fields",
             {{{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}},
              {{"name", "CDPERIENTR"}, {"type", "string"}, {"size", 2}},
              {{"name", "DTENTREGA"}, {"type", "datetime"}},
              {{"name", "DTANTPROXENT"}, {"type", "datetime"}}}},
            {"changes", changes}}});
}

nlohmann::json RulesTest::insert(const std::string& branch, const std::string& peri,
                                 const std::string& day)
{
    // The pairs headed by a string make nlohmann read the outer braces as an object, while the
    // four row values stay an array. The last one, the next delivery, is sent as null.
    return {{"op", "insert"}, {"row", {branch, peri, day, nullptr}}};
}

nlohmann::json RulesTest::remove(const std::string& branch, const std::string& peri,
                                 const std::string& day)
{
    // Sends the same full row as insert(); only the operation differs.
    return {{"op", "delete"}, {"row", {branch, peri, day, nullptr}}};
}

// Days come out in ascending order, as days() gives them, so the two lists compare directly. In a
// leap year such as 2024 the predicate is asked 366 times. It is a plain function pointer, so a
// lambda passed here cannot capture.
std::vector<std::string> daysOfYearWhere(int year, bool (*accept)(int, int, int))
{
    std::vector<std::string> out;
    for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= Date::daysInMonth(year, m); ++d)
            if (accept(year, m, d))
                out.push_back(Date(year, m, d).iso());
    return out;
}

} // namespace cmpserver::testing
