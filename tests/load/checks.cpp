/*
 * Turns the record of a finished crowd run into printable figures and into a list of faults, where
 * an empty list means the run passed. The figures come from the recorded calls alone. The checks
 * look at the calls first, then open the database by its URL and compare its rows with what the
 * clients recorded, so the crowd must have ended before they run.
 */
#include "tests/load/checks.h"

#include "platform/db/connection.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace cmpserver::load {

namespace {

// Status 0 is tested first because a call without an answer carries the transport error in its
// code. A 200 still counts as refused when its body did not say ok.
std::string kindOf(const Call& c)
{
    if (c.status == 0)
        return "no answer (" + c.code + ")";
    if (c.status != 200)
        return "HTTP " + std::to_string(c.status) + " " + c.code;
    return c.ok ? "ok" : "refused " + c.code;
}

// Takes the nearest rank without interpolating, so the values must already be in ascending order.
// With 10 values and p 0.95 the position is 0.95 * 9 + 0.5 = 9.05, cut to 9, which is the largest.
// No values give 0.
double percentile(std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

std::string fixed(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

} // namespace

std::vector<std::string> figures(const Outcome& outcome)
{
    std::vector<double> ms;
    std::map<std::string, std::vector<double>> msOf;
    std::map<std::string, std::map<std::string, int>> byMethod;
    std::map<std::string, int> byKind;
    for (const Call& c : outcome.calls) {
        ms.push_back(c.ms);
        msOf[c.method].push_back(c.ms);
        ++byKind[kindOf(c)];
        ++byMethod[c.method][kindOf(c)];
    }
    std::sort(ms.begin(), ms.end());
    std::vector<std::string> lines;
    const double seconds = outcome.seconds > 0 ? outcome.seconds : 1;
    lines.push_back(std::to_string(outcome.calls.size()) + " calls in " + fixed(seconds)
                    + " s: " + fixed(static_cast<double>(outcome.calls.size()) / seconds)
                    + " calls/s; latency ms p50 " + fixed(percentile(ms, 0.5)) + ", p95 "
                    + fixed(percentile(ms, 0.95)) + ", p99 " + fixed(percentile(ms, 0.99))
                    + ", max " + fixed(ms.empty() ? 0 : ms.back()));
    // How evenly the clients were served: the calls each one completed.
    std::map<int, int> perClient;
    // A client that recorded no call has no entry here, so the minimum is taken over clients with
    // at least one.
    for (const Call& c : outcome.calls)
        ++perClient[c.client];
    std::vector<double> counts;
    for (const auto& [client, n] : perClient)
        counts.push_back(n);
    std::sort(counts.begin(), counts.end());
    lines.push_back("calls per client: min " + fixed(counts.empty() ? 0 : counts.front())
                    + ", median " + fixed(percentile(counts, 0.5)) + ", max "
                    + fixed(counts.empty() ? 0 : counts.back()));
    std::string kinds = "outcomes:";
    for (const auto& [kind, n] : byKind)
        kinds += " " + kind + " " + std::to_string(n) + ";";
    lines.push_back(kinds);
    for (const auto& [method, kindsOf] : byMethod) {
        // msOf was filled in the same loop as byMethod, so the lookup finds the latencies of this
        // method; percentile needs them sorted.
        auto& own = msOf[method];
        std::sort(own.begin(), own.end());
        std::string line = "  " + method + " (p50 " + fixed(percentile(own, 0.5)) + " ms, p95 "
                           + fixed(percentile(own, 0.95)) + " ms):";
        for (const auto& [kind, n] : kindsOf)
            line += " " + kind + " " + std::to_string(n) + ";";
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> check(const Outcome& outcome, const std::string& dbUrl, int year)
{
    std::vector<std::string> wrong;
    std::map<std::string, int> faults;
    for (const Call& c : outcome.calls) {
        if (c.status == 0 || c.status == 500)
            ++faults[c.method + " " + kindOf(c)];
        // A call with no answer is already counted above. A 500 with an empty message is counted
        // under both texts.
        if ((c.status != 200 || !c.ok) && c.message.empty() && c.status != 0)
            ++faults[c.method + " " + kindOf(c) + " without a message"];
    }
    for (const auto& [what, n] : faults)
        wrong.push_back(what + ": " + std::to_string(n) + " call(s)");

    auto db = hostfw::db::Connection::open(dbUrl, true);
    const auto twice = db->select("SELECT CDFILIAL, CDPERIENTR, DTENTREGA FROM CALECOMP"
                                  " GROUP BY CDFILIAL, CDPERIENTR, DTENTREGA"
                                  " HAVING COUNT(*) > 1");
    for (const auto& r : twice.rows)
        wrong.push_back("day twice: " + r[0].toText() + " " + r[1].toText() + " "
                        + r[2].toDate().iso());

    // Each series in order: every day's DTANTPROXENT is the day before the next one.
    const auto all = db->select("SELECT CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT"
                                " FROM CALECOMP ORDER BY CDFILIAL, CDPERIENTR, DTENTREGA");
    int badNext = 0;
    for (std::size_t i = 0; i < all.rows.size(); ++i) {
        const auto& r = all.rows[i];
        // A series ends where CDFILIAL or CDPERIENTR changes, which relies on the ORDER BY.
        // Testing for the end of the rows first keeps i + 1 in range. With days 2030-03-04 and
        // 2030-03-11, the first must hold 2030-03-10 and the last must be empty.
        const bool last = i + 1 == all.rows.size()
                          || all.rows[i + 1][0].toText() != r[0].toText()
                          || all.rows[i + 1][1].toText() != r[1].toText();
        const std::string want = last ? "" : all.rows[i + 1][2].toDate().addDays(-1).iso();
        const std::string got = r[3].isEmpty() ? "" : r[3].toDate().iso();
        if (want != got && badNext++ < 5)
            wrong.push_back("DTANTPROXENT of " + r[0].toText() + " " + r[1].toText() + " "
                            + r[2].toDate().iso() + " is '" + got + "', not '" + want + "'");
    }
    if (badNext > 5)
        wrong.push_back(std::to_string(badNext) + " days with a wrong DTANTPROXENT in all");

    // The days written by hand: exactly those whose last acknowledged change added them.
    const auto hand = db->select(
        "SELECT CDFILIAL, DTENTREGA FROM CALECOMP WHERE CDPERIENTR = :P_CDPERIENTR"
        " AND DTENTREGA >= :P_DTINI AND DTENTREGA <= :P_DTFIM",
        hostfw::db::Params()
            .set("P_CDPERIENTR", handPeriodicity)
            .set("P_DTINI", hostfw::Date(year, 1, 1))
            .set("P_DTFIM", hostfw::Date(year, 12, 31)));
    std::set<HandDay> present;
    for (const auto& r : hand.rows)
        present.insert({r[0].toText(), r[1].toDate().iso()});
    int missing = 0;
    int extra = 0;
    // True means the day must be present, false that it must be absent. The counters stand last in
    // each condition, so they rise for mismatches only, and go on rising after the fifth, when no
    // more lines are added.
    for (const auto& [day, there] : outcome.expected) {
        if (there && !present.count(day) && missing++ < 5)
            wrong.push_back("acknowledged day missing: " + day.first + " " + day.second);
        if (!there && present.count(day) && extra++ < 5)
            wrong.push_back("refused or removed day present: " + day.first + " " + day.second);
    }
    // Catches rows outside every client's record. Days in unknown are exempt, since either state
    // is possible. The count is shared with the loop above, so both together list at most five
    // extra days.
    for (const HandDay& day : present)
        if (!outcome.expected.count(day) && !outcome.unknown.count(day) && extra++ < 5)
            wrong.push_back("day nobody wrote present: " + day.first + " " + day.second);
    if (missing > 5 || extra > 5)
        wrong.push_back(std::to_string(missing) + " missing, " + std::to_string(extra)
                        + " extra hand days in all");
    return wrong;
}

} // namespace cmpserver::load
