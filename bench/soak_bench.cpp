// A long-lived cmpserver under a mixed load, on a history of years: the change history holds
// `--batches` batches made in bulk (direct SQL of the shape the server writes), then clients
// call GetCaleComp, SetCaleComp, CalculaEntregas, GetHistCaleComp and DesfazCaleComp for
// `--minutes`. The baseline is the same load for `--baseline-minutes` on a server whose
// history starts empty. Prints each method's median and p99 against the baseline, a page of
// GetHistCaleComp, the server's resident memory (first and last minute) and, on SQLite, the
// peak of the write-ahead log. Every answer timed is checked; exit status 1 when one is wrong.
//
//   soak_bench [--minutes 30] [--baseline-minutes 5] [--batches 1000000] [--clients 8]
//              [--rate 20] [--page 0] [--engine sqlite|postgresql|both]
//
// Each client makes --rate calls a second (0: one after the other, as fast as answered), so
// that the history the run itself adds stays small beside the one made in bulk.
// --page 0 asks GetHistCaleComp with its two arguments (the whole series); N asks a page of N
// batches (count N, before 0). PostgreSQL runs when HOSTFW_BENCH_PG_URL or HOSTFW_TEST_PG_URL
// names a cluster. Run it pinned (taskset) so that other work on the machine weighs less.

#include "bench/bench_support.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "tests/e2e/cmpserver_process.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using cmpbench::Clock;
using hostfw::db::Engine;

// makeDatabase feeds this to cmpserver on standard input and signIn posts it to /login, so both
// have to use the same constant or every phase stops at sign-in.
const char* const password = "senha do banco de ensaio";
const char* const handPeriodicity = "05"; // no delivery rule: only days added by hand
// Also the upper bound of --clients: client i writes to branch i, and two clients on one branch
// would break each other's record of the days they wrote.
const int benchBranches = 200;            // B000 .. B199, beside the demo branches

struct Options {
    double minutes = 30;
    double baselineMinutes = 5;
    long long batches = 1000000;
    int clients = 8;
    double rate = 20; // calls a second per client; 0 for no pause
    int page = 0;
    std::vector<Engine> engines = cmpbench::benchEngines();
};

// Arguments are read as name and value pairs. Numbers are clamped, not refused: --clients 500
// becomes 200, and text that is no number reads as 0 and then rises to the lower bound. "--engine
// both" passes every test without an assignment and so keeps the engine list already set.
Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--minutes")
            o.minutes = std::clamp(std::atof(value.c_str()), 0.1, 24 * 60.0);
        else if (name == "--baseline-minutes")
            o.baselineMinutes = std::clamp(std::atof(value.c_str()), 0.1, 24 * 60.0);
        else if (name == "--batches")
            o.batches = std::clamp(std::atoll(value.c_str()), 0LL, 100000000LL);
        else if (name == "--clients")
            o.clients = std::clamp(std::atoi(value.c_str()), 1, benchBranches);
        else if (name == "--rate")
            o.rate = std::clamp(std::atof(value.c_str()), 0.0, 100000.0);
        else if (name == "--page")
            o.page = std::clamp(std::atoi(value.c_str()), 0, 500);
        else if (name == "--engine" && value == "sqlite")
            o.engines = {Engine::SQLite};
        else if (name == "--engine" && value == "postgresql")
            o.engines = {Engine::PostgreSQL};
        else if (name != "--engine" || value != "both")
            throw std::runtime_error("unknown argument " + name + " " + value);
    }
    return o;
}

std::string utcText(std::time_t t)
{
    return hostfw::utcSecondText(std::chrono::system_clock::from_time_t(t));
}

// ---------------------------------------------------------------------------------------
// The history made in bulk: batches spread evenly over the last three years, each on a
// series drawn from the demo branches and the bench branches with every periodicity; the
// methods, arguments, counts and changed days as the server records them.

struct HistoryShape {
    // The batch count is the one asked for; the two row counts are added up while the rows are
    // made, since they depend on the random draws.
    long long batches = 0;
    long long seriesRows = 0;
    long long dayRows = 0;
    double seconds = 0;
};

// Indexes 0 to 10 give "0001" to "0011"; from 11 on they give the bench branches, so 11 is
// branchCode(0). Valid indexes end at 10 + benchBranches.
std::string seriesBranch(int index)
{
    char code[16];
    if (index < 11) {
        std::snprintf(code, sizeof code, "%04d", index + 1);
        return code;
    }
    return cmpbench::branchCode(index - 11);
}

// Rows are built in memory as JSON arrays, 5000 batches at a time, and each chunk goes in with one
// statement per table. runOn calls this before it starts the server on the same database, so no
// client competes with the load.
HistoryShape makeHistory(const std::string& url, long long batches)
{
    const auto start = Clock::now();
    auto c = hostfw::db::Connection::open(url);
    const hostfw::db::Dialect& sql = c->dialect();
    if (c->engine() == Engine::SQLite)
        c->executeScript("PRAGMA cache_size = -262144"); // this connection only: the load
    // Numbering continues after any batch already in the table; COALESCE makes it start at 1 when
    // there is none.
    const long long first =
        c->select("SELECT COALESCE(MAX(NRLOTE), 0) + 1 FROM CALEHIST").rows.at(0).at(0)
            .toInteger();
    // The whole chunk travels as one parameter, P_ROWS. Its rows are arrays without names, so the
    // columns listed here must stand in the same order as the values pushed into head; the same
    // holds for the two statements below with series and days.
    const std::string insertBatches =
        "INSERT INTO CALEHIST (NRLOTE, CDOPERADOR, DTHRALTER, NMMETODO, DSARGUMENTOS,"
        " NRLOTEDESF) SELECT NRLOTE, CDOPERADOR, DTHRALTER, NMMETODO, DSARGUMENTOS, NRLOTEDESF"
        " FROM "
        + sql.jsonRows("P_ROWS", {{"NRLOTE", "integer"}, {"CDOPERADOR", "varchar(10)"},
                                  {"DTHRALTER", "varchar(20)"}, {"NMMETODO", "varchar(30)"},
                                  {"DSARGUMENTOS", "text"}, {"NRLOTEDESF", "integer"}})
        + " R";
    const std::string insertSeries =
        "INSERT INTO CALEHISTSERIE (NRLOTE, CDFILIAL, CDPERIENTR, QTINCL, QTEXCL)"
        " SELECT NRLOTE, CDFILIAL, CDPERIENTR, QTINCL, QTEXCL FROM "
        + sql.jsonRows("P_ROWS", {{"NRLOTE", "integer"}, {"CDFILIAL", "varchar(4)"},
                                  {"CDPERIENTR", "varchar(2)"}, {"QTINCL", "integer"},
                                  {"QTEXCL", "integer"}})
        + " R";
    const std::string insertDays =
        "INSERT INTO CALEHISTDIA (NRLOTE, CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMANT,"
        " DTORIGEMANT, IDORIGEMNOV, DTORIGEMNOV, CDFILIORIGANT, CDFILIORIGNOV)"
        " SELECT NRLOTE, CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMANT, DTORIGEMANT,"
        " IDORIGEMNOV, DTORIGEMNOV, CDFILIORIGANT, CDFILIORIGNOV FROM "
        + sql.jsonRows("P_ROWS", {{"NRLOTE", "integer"}, {"CDFILIAL", "varchar(4)"},
                                  {"CDPERIENTR", "varchar(2)"}, {"DTENTREGA", "date"},
                                  {"IDORIGEMANT", "char(1)"}, {"DTORIGEMANT", "date"},
                                  {"IDORIGEMNOV", "char(1)"}, {"DTORIGEMNOV", "date"},
                                  {"CDFILIORIGANT", "varchar(4)"},
                                  {"CDFILIORIGNOV", "varchar(4)"}})
        + " R";

    // Periodicities "01" to "07". The series count printed by runOn repeats this 7 and has to
    // change with it.
    constexpr int periodicities = 7;
    // A series is a branch with a periodicity: (11 + 200) * 7 = 1477 of them.
    const int seriesCount = (11 + benchBranches) * periodicities;
    // The latest batch number made for each drawn series, 0 while it has none; an undo batch takes
    // its target from here.
    std::vector<long long> lastOfSeries(static_cast<std::size_t>(seriesCount), 0);
    // The fixed seed repeats the same draws from run to run; the dates still move, because they
    // are counted back from the current time.
    std::mt19937 random(20240501u);
    const auto pick = [&random](int n) {
        return std::uniform_int_distribution<int>(0, n - 1)(random);
    };
    const std::time_t now = std::time(nullptr);
    const double spread = 3 * 365.25 * 86400.0;
    HistoryShape shape;
    shape.batches = batches;
    constexpr long long chunk = 5000;
    for (long long from = 0; from < batches; from += chunk) {
        json head = json::array();
        json series = json::array();
        json days = json::array();
        for (long long n = from; n < std::min(batches, from + chunk); ++n) {
            const long long number = first + n;
            // The first batch falls the full spread before now and the last one step before now,
            // so times rise with the batch numbers. With 1000000 batches the spread of 94672800
            // seconds gives a step of about 95 seconds. Zero batches never reach this division, as
            // the loop does not run.
            const std::time_t when =
                now - static_cast<std::time_t>(spread * static_cast<double>(batches - n)
                                               / static_cast<double>(batches));
            const hostfw::Date day0 = *hostfw::Date::parseIso(utcText(when).substr(0, 10));
            // One draw picks both parts of the series: s = 80 gives branch index 80 / 7 = 11, the
            // first bench branch, and periodicity 80 % 7 + 1 = 4, "04".
            const int s = pick(seriesCount);
            const std::string branch = seriesBranch(s / periodicities);
            char peri[4];
            std::snprintf(peri, sizeof peri, "%02d", s % periodicities + 1);
            // Shares of the methods: 55% SetCaleComp, 15% DelCaleCompDia, 15% CalculaEntregas, 10%
            // SetExporta and 5% DesfazCaleComp.
            const int kind = pick(100);
            std::string method;
            json args;
            json undoes = nullptr;
            int dayCount = 1;
            std::vector<std::string> destinations{branch};
            const hostfw::Date firstDay = day0.addDays(pick(60));
            if (kind < 55) {
                method = "SetCaleComp";
                dayCount = 1 + pick(3);
                args = json::array(
                    {{{"fields", json::array({{{"name", "CDFILIAL"}, {"type", "string"}},
                                              {{"name", "CDPERIENTR"}, {"type", "string"}},
                                              {{"name", "DTENTREGA"}, {"type", "date"}}})},
                      {"changes", json::array({{{"op", "insert"},
                                                {"row", {branch, peri, firstDay.iso()}}}})}}});
            } else if (kind < 70) {
                method = "DelCaleCompDia";
                args = {branch, peri, firstDay.iso()};
            } else if (kind < 85) {
                method = "CalculaEntregas";
                // 4 to 12 days, the largest batches of the mix.
                dayCount = 4 + pick(9);
                args = {branch, peri, hostfw::Date(day0.year(), day0.month(), 1).iso(),
                        day0.iso(), 12, "S"};
            } else if (kind < 95) {
                method = "SetExporta";
                dayCount = 4;
                destinations.push_back(seriesBranch(pick(11 + benchBranches)));
                // The second branch is drawn freely and can be the source itself; it is dropped
                // then, as the batch would otherwise get two series rows with the same branch and
                // periodicity.
                if (destinations[1] == branch)
                    destinations.pop_back();
                args = {branch, std::string("_") + peri + "_", "", "T", firstDay.iso(),
                        firstDay.lastOfMonth().iso(), "", "DEMO"};
            } else {
                method = "DesfazCaleComp";
                dayCount = 1 + pick(3);
                // Points at the previous batch of the same series. Without one the column stays
                // null and the recorded argument is 0.
                if (const long long before = lastOfSeries[static_cast<std::size_t>(s)])
                    undoes = before;
                args = {undoes.is_null() ? 0 : undoes.get<long long>()};
            }
            // Set only after the undo branch has read the old value, so a batch cannot name itself
            // as the one it undoes. Just the drawn series is tracked, not the second branch of a
            // SetExporta.
            lastOfSeries[static_cast<std::size_t>(s)] = number;
            head.push_back({number, pick(10) < 7 ? "DEMO" : "COMPRAS", utcText(when), method,
                            args.dump(), undoes});
            for (const std::string& dest : destinations) {
                int added = 0;
                int removed = 0;
                for (int d = 0; d < dayCount; ++d) {
                    // Days lie three apart, which keeps them distinct within the batch's series:
                    // 12 days from the 1st run to 33 days later.
                    const std::string day = firstDay.addDays(d * 3).iso();
                    const int change = pick(3); // 0 added, 1 removed, 2 changed origin
                    const char* const made = method == "SetExporta"        ? "E"
                                             : method == "CalculaEntregas" ? "C"
                                                                           : "M";
                    // An added day has no origin before and a removed day none after; a changed
                    // one has both, and that is how the three kinds differ in the stored row.
                    const char* before =
                        change == 0 ? nullptr : (method == "CalculaEntregas" ? "C" : "M");
                    const char* after = change == 1 ? nullptr : made;
                    added += change == 0;
                    removed += change == 1;
                    // Only a day that SetExporta leaves in place records the branch it came from;
                    // it fills the last column, CDFILIORIGNOV.
                    const json origin =
                        method == "SetExporta" && after ? json(branch) : json(nullptr);
                    days.push_back({number, dest, peri, day,
                                    before ? json(before) : json(nullptr), nullptr,
                                    after ? json(after) : json(nullptr), nullptr, nullptr,
                                    origin});
                    ++shape.dayRows;
                }
                // A changed origin counts as neither added nor removed, so the two counts can add
                // up to less than the day rows of the series.
                series.push_back({number, dest, peri, added, removed});
                ++shape.seriesRows;
            }
        }
        // One transaction per chunk: the three tables gain the same batches together, and a
        // failure leaves no batch without its series and days. The batch rows go in before the
        // rows that carry their numbers.
        hostfw::db::Transaction tx(*c);
        c->execute(insertBatches, hostfw::db::Params().set("P_ROWS", head.dump()));
        c->execute(insertSeries, hostfw::db::Params().set("P_ROWS", series.dump()));
        c->execute(insertDays, hostfw::db::Params().set("P_ROWS", days.dump()));
        tx.commit();
    }
    if (c->engine() == Engine::PostgreSQL) {
        // The numbers given here leave the identity behind; the server's batches follow them.
        c->executeScript("SELECT setval(pg_get_serial_sequence('calehist', 'nrlote'),"
                         " (SELECT MAX(NRLOTE) FROM CALEHIST));\nANALYZE");
    }
    shape.seconds = cmpbench::msSince(start) / 1000;
    return shape;
}

// ---------------------------------------------------------------------------------------
// The load.

struct Sample {
    double at = 0; // seconds into the phase
    double ms = 0;
};

// Filled from several threads without being locked as a whole: the clients add samples, wrong and
// histRows under the mutex of runPhase, while rssKb and logPeak belong to the sampler thread. The
// rest is written, and all of it read, once the threads it concerns are joined.
struct PhaseResult {
    std::map<std::string, std::vector<Sample>> samples; // by method, answers checked good
    std::vector<std::string> wrong;                      // answers that were not as expected
    std::vector<std::pair<double, long long>> rssKb;     // (seconds, VmRSS)
    std::uintmax_t logPeak = 0;                          // bytes of the -wal file
    std::size_t histRows = 0;                            // rows of the last history page
    double seconds = 0;
};

// Reads Linux's /proc. The number follows the six characters of "VmRSS:", and atoll skips the
// blanks before it and stops at the unit after it. A process that is gone, or has no such line,
// gives -1, which meanRssMb leaves out.
long long residentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    return -1;
}

// One simulated user on its own thread, connection and branch. It keeps a copy of what its
// hand-made series should hold (m_days) and of its last change there, and compares the server's
// answers with them. That works only while nobody else writes to that series.
class Client {
public:
    // The seed depends on the index alone, so clients differ from each other while client i starts
    // from the same random sequence in the baseline and in the long phase. The work falls in next
    // year's calendar.
    Client(int port, const std::string& token, int index, int page, double rate,
           PhaseResult& out, std::mutex& mutex)
        : m_token(token), m_branch(cmpbench::branchCode(index)), m_page(page), m_rate(rate),
          m_out(out),
          m_mutex(mutex), m_http("127.0.0.1", port), m_random(7000u + static_cast<unsigned>(index)),
          m_year(hostfw::Date::today().year() + 1)
    {
        // Connection set-up should not weigh on each call: the connection is kept open, and
        // TCP_NODELAY sends small requests at once. The long read timeout lets a very slow answer
        // be measured instead of being reported as a failure.
        m_http.set_connection_timeout(5);
        m_http.set_read_timeout(120);
        m_http.set_keep_alive(true);
        m_http.set_tcp_nodelay(true);
    }

    void run(Clock::time_point start, Clock::time_point end)
    {
        m_start = start;
        // The days this client's series holds: whatever an earlier phase left.
        readOwn(false);
        for (long long n = 1; Clock::now() < end; ++n) {
            // Call n is due n / m_rate seconds after the start: at 20 a second, call 100 is due at
            // 5 s. When that moment has passed, sleep_until returns at once and the client catches
            // up.
            if (m_rate > 0) // on a schedule: a slow answer is not followed by a pause
                std::this_thread::sleep_until(
                    start + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(static_cast<double>(n) / m_rate)));
            // The sleep may have run past the end of the phase; no call should start after it.
            if (Clock::now() >= end)
                break;
            // Of 100 draws 30 read the own series, 10 the shared one, 25 set a day, 10 calculate,
            // 15 read the history and 10 undo. The calls made differ a little from this, since
            // undo reads the history first or turns into setDay.
            const int r = pick(100);
            if (r < 30)
                readOwn(true);
            else if (r < 40)
                readShared();
            else if (r < 65)
                setDay();
            else if (r < 75)
                calculate();
            else if (r < 90)
                history();
            else
                undo();
        }
        // Results stay in the client until here, so the shared mutex is taken once and no client
        // waits for another between timed calls.
        std::lock_guard lock(m_mutex);
        for (auto& [method, list] : m_samples)
            m_out.samples[method].insert(m_out.samples[method].end(), list.begin(), list.end());
        m_out.wrong.insert(m_out.wrong.end(), m_wrong.begin(), m_wrong.end());
        // Clients end on pages of different length; the longest one is reported.
        m_out.histRows = std::max(m_out.histRows, m_histRows);
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    std::string year() const { return std::to_string(m_year); }

    // The answer when it is a 200 with ok true; otherwise the fault is noted and null given.
    json call(const std::string& method, const json& args, bool timed = true)
    {
        const json body{{"object", "Cmp01100.rdmCaleComp"}, {"method", method}, {"args", args}};
        const httplib::Headers h{{"Authorization", "Bearer " + m_token}};
        // The time covers writing the request as JSON and the round trip; parsing and checking the
        // answer come after the clock is read.
        const auto t = Clock::now();
        auto r = m_http.Post("/call", h, body.dump(), "application/json");
        const double ms = cmpbench::msSince(t);
        if (!r)
            return fault(method, "no answer (" + httplib::to_string(r.error()) + ")");
        if (r->status != 200)
            return fault(method,
                         "HTTP " + std::to_string(r->status) + ": " + r->body.substr(0, 200));
        // With exceptions off, a body that is not JSON becomes a discarded value, which is no
        // object. That test has to come first, because value() throws on anything but an object.
        json answer = json::parse(r->body, nullptr, false);
        if (!answer.is_object() || !answer.value("ok", false))
            return fault(method, "refused: " + r->body.substr(0, 300));
        // Only answers that got this far are sampled, so a failed call does not distort the
        // percentiles. The first read of a phase is left out through timed.
        if (timed)
            m_samples[method].push_back(
                {std::chrono::duration<double>(t - m_start).count(), ms});
        return answer;
    }
    // Returns null so that call can hand it straight on; callers test is_null() and leave their
    // own state as it was.
    json fault(const std::string& method, const std::string& what)
    {
        m_wrong.push_back(m_branch + " " + method + ": " + what);
        return nullptr;
    }
    void wrong(const std::string& what) { m_wrong.push_back(m_branch + ": " + what); }

    // The client's own series: only it writes there, so it knows every day.
    void readOwn(bool check)
    {
        // The check flag also decides whether the call is timed: the opening read serves only to
        // load m_days.
        const json a = call("GetCaleComp", {m_branch, handPeriodicity, year()}, check);
        if (a.is_null())
            return;
        std::set<std::string> days;
        for (const auto& row : a["data"]["rows"])
            days.insert(row.at(2).get<std::string>());
        // The first read takes the server's days as the truth; later ones must match the set
        // exactly, so both a lost day and an unexpected one are caught.
        if (!check)
            m_days = days;
        else if (days != m_days)
            wrong("GetCaleComp gave " + std::to_string(days.size()) + " days, not the "
                  + std::to_string(m_days.size()) + " the client wrote");
    }
    void readShared()
    {
        const json a = call("GetCaleComp", {"0001", "01", year()});
        if (!a.is_null() && a["data"]["rows"].empty())
            wrong("GetCaleComp of 0001/01 gave no days");
    }
    // Toggles one random day of the year: a day the client holds is deleted, any other is
    // inserted. The series therefore does not grow without end, and each request is one the server
    // should accept.
    void setDay()
    {
        // Offsets 0 to 364 stay inside the year; in a leap year 31 December is never drawn.
        const std::string day = hostfw::Date(m_year, 1, 1).addDays(pick(365)).iso();
        const bool present = m_days.count(day) > 0;
        const json fields = json::array({{{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}},
                                         {{"name", "CDPERIENTR"}, {"type", "string"}, {"size", 2}},
                                         {{"name", "DTENTREGA"}, {"type", "date"}},
                                         {{"name", "DTANTPROXENT"}, {"type", "date"}}});
        const json row = {m_branch, handPeriodicity, day, nullptr};
        // json::array is spelled out around single elements, as a braced list with one json value
        // can be read as a copy of that value instead of an array holding it.
        const json delta = {{"fields", fields},
                            {"changes", json::array({{{"op", present ? "delete" : "insert"},
                                                      {"row", row}}})}};
        if (call("SetCaleComp", json::array({delta})).is_null())
            return;
        // The client's copy changes only after the server has accepted the call; a refused change
        // leaves m_days, m_lastSet and m_lastMethod as they were.
        if (present)
            m_days.erase(day);
        else
            m_days.insert(day);
        m_lastSet = {day, !present};
        m_lastMethod = "SetCaleComp";
    }
    // Asks for periodicity "01" or "02" of the client's own branch, never the hand-made "05", so
    // m_days and m_lastMethod stay valid. The answer is checked only for being ok.
    void calculate()
    {
        const bool monthly = pick(2) == 0;
        const json a = call("CalculaEntregas", {m_branch, monthly ? "02" : "01", year() + "-01-01",
                                                hostfw::Date::today().iso(), 12,
                                                monthly ? "M" : "S"});
        (void)a;
    }
    // The latest batch of the own series, checked against the client's last change there.
    json history()
    {
        const json args = m_page > 0 ? json{m_branch, handPeriodicity, m_page, 0}
                                     : json{m_branch, handPeriodicity};
        const json a = call("GetHistCaleComp", args);
        if (a.is_null())
            return nullptr;
        const json& rows = a["data"]["rows"];
        m_histRows = rows.size();
        if (m_page > 0 && rows.size() > static_cast<std::size_t>(m_page))
            wrong("GetHistCaleComp gave " + std::to_string(rows.size()) + " rows for a page of "
                  + std::to_string(m_page));
        // Batch numbers must fall strictly from row to row, so a batch listed twice is reported
        // too.
        for (std::size_t i = 1; i < rows.size(); ++i)
            if (rows[i].at(0).get<long long>() >= rows[i - 1].at(0).get<long long>()) {
                wrong("GetHistCaleComp not latest first");
                break;
            }
        // Until the client has made a change in this phase, m_lastMethod is empty and there is
        // nothing to compare with: the newest row may come from the bulk history.
        if (!m_lastMethod.empty()
            && (rows.empty() || rows[0].at(4).get<std::string>() != m_lastMethod)) {
            wrong("GetHistCaleComp's latest batch is not the client's last " + m_lastMethod);
            return nullptr;
        }
        return rows.empty() ? nullptr : rows[0];
    }
    // Undoes the client's last SetCaleComp, when it was its last change on the series.
    void undo()
    {
        // After an undo m_lastMethod is DesfazCaleComp, so the next draw sets a day instead; an
        // undo is never itself undone, and m_lastSet need remember only one change.
        if (m_lastMethod != "SetCaleComp")
            return setDay();
        // Supplies the number of the batch to undo, and counts as a timed GetHistCaleComp call of
        // its own. A null means no batch, a failed call or one that is not the client's, and
        // nothing is undone then.
        const json latest = history();
        if (latest.is_null())
            return;
        const long long batch = latest.at(0).get<long long>();
        if (call("DesfazCaleComp", {batch}).is_null())
            return;
        // The reverse of what setDay did: an added day goes, a deleted one comes back. The next
        // checked readOwn shows whether the server did the same.
        if (m_lastSet.second)
            m_days.erase(m_lastSet.first);
        else
            m_days.insert(m_lastSet.first);
        m_lastMethod = "DesfazCaleComp";
    }

    std::string m_token;
    std::string m_branch;
    int m_page;
    double m_rate;
    // This and the mutex belong to runPhase, which joins the client threads before either goes
    // away.
    PhaseResult& m_out;
    std::mutex& m_mutex;
    httplib::Client m_http;
    std::minstd_rand m_random;
    int m_year;
    Clock::time_point m_start;
    // ISO dates of m_year that the server should hold for this branch under handPeriodicity.
    std::set<std::string> m_days;
    std::pair<std::string, bool> m_lastSet; // day, added
    std::string m_lastMethod;               // of the client's last change of its own series
    std::size_t m_histRows = 0;
    std::map<std::string, std::vector<Sample>> m_samples;
    std::vector<std::string> m_wrong;
};

// One token serves all clients of a phase. A failure here throws and ends the run, since no later
// call could succeed.
std::string signIn(int port)
{
    httplib::Client c("127.0.0.1", port);
    const auto r = c.Post("/login", json{{"operator", "DEMO"}, {"password", password}}.dump(),
                          "application/json");
    if (!r || r->status != 200)
        throw std::runtime_error("sign-in failed");
    return json::parse(r->body).at("token").get<std::string>();
}

// Runs one server with its clients on an existing database and returns once all threads are
// joined. Both phases go through here, so they differ only in the database and the length.
PhaseResult runPhase(const std::string& url, const fs::path& workDir, const Options& o,
                     double minutes)
{
    PhaseResult out;
    cmpserver::test::ServeProcess server(url, workDir, {"--log-level", "warn"});
    const std::string token = signIn(server.port());
    std::mutex mutex;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(minutes * 60));

    // Once a second: the server's resident memory and the size of SQLite's log.
    std::mutex sampleMutex;
    std::condition_variable done;
    bool stop = false;
    // SQLite keeps its write-ahead log beside the database, under the same name with "-wal" added.
    // For PostgreSQL the path stays empty and the size counts as 0.
    const fs::path log =
        url.rfind("sqlite:", 0) == 0 ? fs::path(url.substr(7) + "-wal") : fs::path();
    // Samples first and waits afterwards, so even a very short phase has one reading. The wait
    // ends early when stop is set instead of holding up the end by a second.
    std::thread sampler([&] {
        std::unique_lock lock(sampleMutex);
        do {
            out.rssKb.emplace_back(cmpbench::msSince(start) / 1000, residentKb(server.pid()));
            std::error_code ec;
            // The overload with an error code does not throw when the log does not exist at that
            // moment; such a reading is skipped.
            const std::uintmax_t size = log.empty() ? 0 : fs::file_size(log, ec);
            if (!ec)
                out.logPeak = std::max(out.logPeak, size);
        } while (!done.wait_for(lock, std::chrono::seconds(1), [&] { return stop; }));
    });
    std::vector<std::thread> clients;
    for (int i = 0; i < o.clients; ++i)
        clients.emplace_back([&, i] {
            Client(server.port(), token, i, o.page, o.rate, out, mutex).run(start, end);
        });
    for (auto& t : clients)
        t.join();
    // Taken after the joins, so it includes calls begun before the end and answered after it, and
    // can exceed the minutes asked for.
    out.seconds = cmpbench::msSince(start) / 1000;
    {
        // Set under the mutex the sampler waits with; otherwise the change could fall between its
        // test of stop and its sleep, and the notification would be missed.
        std::lock_guard lock(sampleMutex);
        stop = true;
    }
    done.notify_all();
    sampler.join();
    if (!server.alive())
        out.wrong.push_back("the server ended");
    return out;
}

// ---------------------------------------------------------------------------------------
// The databases and the report.

struct Figures {
    double p50 = 0;
    double p99 = 0;
    std::size_t count = 0;
};

// Percentiles are picked from the sorted times without interpolation: of 200 samples the median is
// index 100 and p99 index 198. No samples give zeros.
Figures figures(const std::vector<Sample>& samples)
{
    std::vector<double> ms;
    for (const Sample& s : samples)
        ms.push_back(s.ms);
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.count = ms.size();
    if (!ms.empty()) {
        f.p50 = ms[ms.size() / 2];
        f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
    return f;
}

// Averages the readings from `from` up to but not including `to`, converting kB to MB; failed
// readings are skipped and an empty window gives 0.
double meanRssMb(const PhaseResult& r, double from, double to)
{
    double sum = 0;
    int n = 0;
    for (const auto& [at, kb] : r.rssKb)
        if (at >= from && at < to && kb > 0) {
            sum += static_cast<double>(kb);
            ++n;
        }
    return n ? sum / n / 1024 : 0;
}

// The bench variable wins over the test one, and a variable set to nothing counts as unset.
const char* pgAdminUrl()
{
    for (const char* name : {"HOSTFW_BENCH_PG_URL", "HOSTFW_TEST_PG_URL"})
        if (const char* url = std::getenv(name); url && *url)
            return url;
    return nullptr;
}

// A database of the run with the DEMO operator's password and the bench branches.
std::string makeDatabase(const std::string& name, Engine engine)
{
    const std::string url = cmpbench::makeDemoDatabase(name, engine);
    cmpbench::addBranches(url, benchBranches);
    // The password goes in on standard input, ended by a newline, and not among the arguments.
    const auto r = cmpserver::test::runCmpserver(
        {"add-operator", "--db", url, "--operator", "DEMO", "--name", "Ensaio"},
        std::string(password) + "\n");
    if (r.exitCode != 0)
        throw std::runtime_error("cmpserver add-operator failed: " + r.err);
    return url;
}

// For SQLite the whole directory around the file is deleted, so the database must lie in a
// directory of its own.
void removeDatabase(const std::string& url)
{
    if (url.rfind("sqlite:", 0) == 0) {
        fs::remove_all(fs::path(url.substr(7)).parent_path());
        return;
    }
    const std::size_t slash = url.rfind('/');
    // The database name is what stands between the last slash and the query: "/soak_x?a=b" gives
    // soak_x. Without a query the length is npos and the rest of the text is taken.
    const std::size_t query = url.find('?', slash);
    const std::string name =
        url.substr(slash + 1, query == std::string::npos ? query : query - slash - 1);
    // PostgreSQL does not drop the database a session is connected to, so this goes through the
    // administrative URL.
    auto admin = hostfw::db::Connection::open(pgAdminUrl());
    // The bench's own name (letters, digits, '_'), never outside input.
    admin->executeScript("DROP DATABASE IF EXISTS " + name);
}

// The long phase is printed first, then the baseline, then long divided by baseline: 6 ms against
// 4 ms shows 1.50. A method without baseline calls shows a ratio of 0.
void printMethod(const char* name, const PhaseResult& empty, const PhaseResult& full)
{
    const auto find = [name](const PhaseResult& r) {
        const auto it = r.samples.find(name);
        return it == r.samples.end() ? Figures{} : figures(it->second);
    };
    const Figures e = find(empty);
    const Figures f = find(full);
    std::printf("  %-16s p50 %7.2f ms  p99 %7.2f ms  (%6zu calls) | empty history p50 %7.2f"
                " p99 %7.2f (%6zu) | ratio p50 %.2f p99 %.2f\n",
                name, f.p50, f.p99, f.count, e.p50, e.p99, e.count, e.p50 > 0 ? f.p50 / e.p50 : 0,
                e.p99 > 0 ? f.p99 / e.p99 : 0);
}

bool runOn(Engine engine, const Options& o)
{
    const std::string name = cmpbench::engineName(engine);
    // The process id and the engine name keep runs at the same time, and the two engines of one
    // run, out of each other's directory.
    const fs::path work = fs::temp_directory_path()
                          / ("cmp-soak-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(work);
    fs::create_directories(work);
    // Databases to remove at the end, on success and on failure alike; a name enters only once its
    // database has been fully made.
    std::vector<std::string> made;
    bool good = true;
    try {
        made.push_back(makeDatabase("soak_empty", engine));
        const PhaseResult empty = runPhase(made.back(), work, o, o.baselineMinutes);
        made.push_back(makeDatabase("soak_full", engine));
        const HistoryShape shape = makeHistory(made.back(), o.batches);
        const PhaseResult full = runPhase(made.back(), work, o, o.minutes);
        // Counts the whole table, so it holds the bulk batches and those the clients' calls added.
        const long long batchesAtEnd = hostfw::db::Connection::open(made.back())
                                           ->select("SELECT COUNT(*) FROM CALEHIST")
                                           .rows.at(0).at(0).toInteger();

        char pace[48] = "full speed";
        if (o.rate > 0)
            std::snprintf(pace, sizeof pace, "%g calls/s each", o.rate);
        std::printf("%s, %d clients at %s, %.1f min against %.1f min on an empty history\n",
                    name.c_str(), o.clients, pace, full.seconds / 60, empty.seconds / 60);
        std::printf("  history made in bulk: %lld batches, %lld series rows, %lld day rows, in"
                    " %.0f s (%d series)\n",
                    shape.batches, shape.seriesRows, shape.dayRows, shape.seconds,
                    (11 + benchBranches) * 7);
        std::printf("  history at the end: %lld batches\n", batchesAtEnd);
        for (const char* m : {"GetCaleComp", "SetCaleComp", "CalculaEntregas", "GetHistCaleComp",
                              "DesfazCaleComp"})
            printMethod(m, empty, full);
        const auto hist = full.samples.find("GetHistCaleComp");
        const Figures h = hist == full.samples.end() ? Figures{} : figures(hist->second);
        std::printf("  GetHistCaleComp page (%s, %zu rows): p50 %.2f ms, p99 %.2f ms (goal at"
                    " most 5 ms)\n",
                    o.page > 0 ? ("count " + std::to_string(o.page) + ", before 0").c_str()
                               : "two arguments: the whole series",
                    full.histRows, h.p50, h.p99);
        const double first = meanRssMb(full, 0, 60);
        // The extra second takes in a reading made just after the last client ended. In a phase
        // under two minutes the two windows overlap: at 30 s both hold all readings, and the ratio
        // printed is 1.
        const double last = meanRssMb(full, full.seconds - 60, full.seconds + 1);
        long long peakKb = 0;
        for (const auto& [at, kb] : full.rssKb)
            peakKb = std::max(peakKb, kb);
        std::printf("  server RSS: first minute %.1f MB, last minute %.1f MB, ratio %.3f, peak"
                    " %.1f MB (%zu samples; empty-history run: last minute %.1f MB)\n",
                    first, last, first > 0 ? last / first : 0, static_cast<double>(peakKb) / 1024,
                    full.rssKb.size(), meanRssMb(empty, empty.seconds - 60, empty.seconds + 1));
        if (engine == Engine::SQLite)
            std::printf("  write-ahead log: peak %.1f MB (sampled every second; empty-history"
                        " run %.1f MB)\n",
                        static_cast<double>(full.logPeak) / 1048576,
                        static_cast<double>(empty.logPeak) / 1048576);
        std::size_t calls = 0;
        for (const PhaseResult* r : {&empty, &full})
            for (const auto& [m, s] : r->samples)
                calls += s.size();
        const std::size_t wrong = empty.wrong.size() + full.wrong.size();
        std::printf("  answers checked: %zu good, %zu wrong\n", calls, wrong);
        // At most ten faults per phase are printed, while the count above covers all of them.
        for (const PhaseResult* r : {&empty, &full})
            for (std::size_t i = 0; i < std::min<std::size_t>(r->wrong.size(), 10); ++i)
                std::printf("    WRONG: %s\n", r->wrong[i].c_str());
        good = wrong == 0;
    } catch (...) {
        // The databases and the work directory go before the error is passed on, so a failed run
        // leaves nothing behind for the next one to meet.
        for (const std::string& url : made)
            removeDatabase(url);
        fs::remove_all(work);
        throw;
    }
    for (const std::string& url : made)
        removeDatabase(url);
    fs::remove_all(work);
    return good;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Options o = parse(argc, argv);
        bool good = true;
        for (Engine e : o.engines)
            good = runOn(e, o) && good;
        return good ? 0 : 1;
    } catch (const std::exception& e) {
        // Status 2 marks a run that could not be completed, such as an unknown argument or a
        // failed sign-in, apart from status 1 for wrong answers.
        std::fprintf(stderr, "soak_bench: %s\n", e.what());
        return 2;
    }
}
