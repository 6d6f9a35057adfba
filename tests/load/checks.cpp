/*
 * Turns the recorded calls of a load run into figures and checks the database against what the
 * server had acknowledged. figures() only reads the outcome and reports speed, fairness, gaps and
 * kinds of answers. check() opens the database after the run and returns one line for each
 * problem, so an empty list means that none was found; its counts of hand changes go into notes.
 * Both group calls by the text that kindOf() gives them.
 */
#include "tests/load/checks.h"

#include "platform/db/connection.h"
#include "platform/db/db_error.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

namespace cmpserver::load {

namespace {

std::string kindOf(const Call& c)
{
    // Status 0 stands for a call without any answer. A 200 can still be a refusal, which the ok
    // flag tells apart.
    if (c.status == 0)
        return "no answer (" + c.code + ")";
    if (c.status != 200)
        return "HTTP " + std::to_string(c.status) + " " + c.code;
    return c.ok ? "ok" : "refused " + c.code;
}

double percentile(std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    // Rounds to the nearest position and needs ascending values. With 100 values, p95 gives 0.95 *
    // 99 + 0.5 = 94.55, so index 94, the 95th value.
    const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

std::string fixed(double v, int decimals = 1)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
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
    // A run without a duration counts as one second, which avoids a division by zero.
    const double seconds = outcome.seconds > 0 ? outcome.seconds : 1;
    lines.push_back(std::to_string(outcome.calls.size()) + " calls in " + fixed(seconds)
                    + " s: " + fixed(static_cast<double>(outcome.calls.size()) / seconds)
                    + " calls/s; latency ms p50 " + fixed(percentile(ms, 0.5)) + ", p95 "
                    + fixed(percentile(ms, 0.95)) + ", p99 " + fixed(percentile(ms, 0.99))
                    + ", max " + fixed(ms.empty() ? 0 : ms.back()));
    // How evenly the clients were served: the calls each one completed.
    std::map<int, int> perClient;
    for (const Call& c : outcome.calls)
        ++perClient[c.client];
    std::vector<double> counts;
    // Kept as doubles so that percentile() can give the median.
    for (const auto& [client, n] : perClient)
        counts.push_back(n);
    std::sort(counts.begin(), counts.end());
    lines.push_back("calls per client: min " + fixed(counts.empty() ? 0 : counts.front())
                    + ", median " + fixed(percentile(counts, 0.5)) + ", max "
                    + fixed(counts.empty() ? 0 : counts.back()));
    // The longest wait between two acknowledged changes: a database switch shows here.
    std::vector<double> acked;
    for (const Call& c : outcome.calls)
        if (c.changes() && c.status == 200 && c.ok)
            acked.push_back(c.endS);
    // Gaps are measured between neighbours, so the times have to be in order; the calls need not
    // be listed by the time they ended.
    std::sort(acked.begin(), acked.end());
    // The planned end of the run closes an open gap: no acknowledged change after its start
    // (calls still waiting for their answers past it do not make it longer).
    const double end = std::min(outcome.seconds, outcome.plannedSeconds);
    // Without any acknowledged change the whole run is the gap, starting at 0.
    double gap = acked.empty() ? end : 0;
    double gapFrom = 0;
    for (std::size_t i = 1; i < acked.size(); ++i)
        if (acked[i] - acked[i - 1] > gap) {
            gap = acked[i] - acked[i - 1];
            gapFrom = acked[i - 1];
        }
    // The time after the last acknowledged change counts when it is longer than the gaps between
    // changes. With changes at 1, 2 and 9 s and an end at 20 s, the loop finds 7 s from 2 s on,
    // and this replaces it by 11 s from 9 s on.
    const bool open = !acked.empty() && end - acked.back() > gap;
    if (open) {
        gapFrom = acked.back();
        gap = end - gapFrom;
    }
    // Converts seconds into the run to clock time, so a gap can be compared with the times in
    // other logs.
    const auto epochMs = [&](double s) {
        return std::to_string(outcome.startEpochMs + static_cast<long long>(s * 1000));
    };
    lines.push_back(std::to_string(acked.size())
                    + " acknowledged changes; longest gap between two " + fixed(gap, 3)
                    + " s, from " + fixed(gapFrom, 3) + " s to " + fixed(gapFrom + gap, 3)
                    + " s into the run (epoch ms " + epochMs(gapFrom) + " to "
                    + (open || acked.empty() ? std::string("the end, none after")
                                             : epochMs(gapFrom + gap))
                    + ")");
    std::string kinds = "outcomes:";
    for (const auto& [kind, n] : byKind)
        kinds += " " + kind + " " + std::to_string(n) + ";";
    lines.push_back(kinds);
    for (const auto& [method, kindsOf] : byMethod) {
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

std::vector<std::string> check(const Outcome& outcome, const std::string& dbUrl, int year,
                               std::vector<std::string>& notes)
{
    std::vector<std::string> wrong;
    std::map<std::string, int> faults;
    for (const Call& c : outcome.calls) {
        // Lost answers and 500s are faults; a 503 is not, as long as it has a message. Refusals
        // and errors must explain themselves, so an answer without a message is counted under a
        // key of its own.
        if (c.status == 0 || c.status == 500)
            ++faults[c.method + " " + kindOf(c)];
        if ((c.status != 200 || !c.ok) && c.message.empty() && c.status != 0)
            ++faults[c.method + " " + kindOf(c) + " without a message"];
    }
    for (const auto& [what, n] : faults)
        wrong.push_back(what + ": " + std::to_string(n) + " call(s)");

    // After a failover the database may take a moment to serve again.
    std::unique_ptr<hostfw::db::Connection> db;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
        try {
            db = hostfw::db::Connection::open(dbUrl, true);
            break;
        } catch (const std::exception& e) {
            // Only a lost connection is tried again, every 200 ms for about 60 s. Any other error,
            // or one after that time, goes to the caller.
            if (hostfw::db::errorKind(e) != hostfw::db::ErrorKind::ConnectionLost
                || std::chrono::steady_clock::now() > until)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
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
        // The end of the rows is tested first, so the next row is read only when there is one. A
        // change of branch or periodicity also ends a series.
        const bool last = i + 1 == all.rows.size()
                          || all.rows[i + 1][0].toText() != r[0].toText()
                          || all.rows[i + 1][1].toText() != r[1].toText();
        // With days 2032-01-10 and 2032-01-20, the first must hold 2032-01-19. The last day of a
        // series must hold nothing.
        const std::string want = last ? "" : all.rows[i + 1][2].toDate().addDays(-1).iso();
        const std::string got = r[3].isEmpty() ? "" : r[3].toDate().iso();
        // The counter moves only when the values differ. It goes on past five, so the total below
        // is complete although only five days are listed.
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
    // Keys are branch and ISO date, in the same form as those of the outcome, so they can be
    // looked up directly.
    std::set<HandDay> present;
    for (const auto& r : hand.rows)
        present.insert({r[0].toText(), r[1].toDate().iso()});
    int missing = 0;
    int extra = 0;
    // True means that the day must be there, false that it must not. The counters come last in the
    // conditions, so they count only real differences.
    for (const auto& [day, there] : outcome.expected) {
        if (there && !present.count(day) && missing++ < 5)
            wrong.push_back("acknowledged day missing: " + day.first + " " + day.second);
        if (!there && present.count(day) && extra++ < 5)
            wrong.push_back("refused or removed day present: " + day.first + " " + day.second);
    }
    // A day listed as unknown is accepted here, because its calls do not settle whether it was
    // written.
    for (const HandDay& day : present)
        if (!outcome.expected.count(day) && !outcome.unknown.count(day) && extra++ < 5)
            wrong.push_back("day nobody wrote present: " + day.first + " " + day.second);
    if (missing > 5 || extra > 5)
        wrong.push_back(std::to_string(missing) + " missing, " + std::to_string(extra)
                        + " extra hand days in all");

    // Every change of a hand day is one batch of the history (written in its transaction):
    // an acknowledged change has its batch, and no day has more batches than calls made.
    const auto batches = db->select(
        "SELECT CDFILIAL, DTENTREGA, COUNT(*) FROM CALEHISTDIA WHERE CDPERIENTR = :P_CDPERIENTR"
        " AND DTENTREGA >= :P_DTINI AND DTENTREGA <= :P_DTFIM GROUP BY CDFILIAL, DTENTREGA",
        hostfw::db::Params()
            .set("P_CDPERIENTR", handPeriodicity)
            .set("P_DTINI", hostfw::Date(year, 1, 1))
            .set("P_DTFIM", hostfw::Date(year, 12, 31)));
    std::map<HandDay, long long> applied;
    for (const auto& r : batches.rows)
        applied[{r[0].toText(), r[1].toDate().iso()}] = r[2].toInteger();
    DayChanges sum;
    long long lost = 0;
    long long doubled = 0;
    long long keptUnacknowledged = 0;
    long long batchesInAll = 0;
    for (const auto& [day, n] : applied) {
        batchesInAll += n;
        const auto it = outcome.changes.find(day);
        // A day with batches but no recorded calls gets zero counts, so all its batches count as
        // applied twice.
        const DayChanges calls = it == outcome.changes.end() ? DayChanges{} : it->second;
        // With 3 acknowledged calls and one answered 503, 2 batches mean 1 lost; 4 mean 1 kept
        // without acknowledgement, which is allowed; 5 mean 1 applied twice. Each day is cut off
        // at zero, so a surplus on one day cannot hide a loss on another.
        lost += std::max(0LL, calls.acknowledged - n);
        doubled += std::max(0LL, n - calls.acknowledged - calls.unavailable - calls.unanswered);
        keptUnacknowledged += std::max(0LL, n - calls.acknowledged);
    }
    for (const auto& [day, calls] : outcome.changes) {
        sum.acknowledged += calls.acknowledged;
        sum.unavailable += calls.unavailable;
        sum.unanswered += calls.unanswered;
        // The loop above sees only days with batches. For a day without any, all acknowledged
        // changes are lost.
        if (!applied.count(day))
            lost += calls.acknowledged;
    }
    if (lost > 0)
        wrong.push_back(std::to_string(lost) + " acknowledged hand change(s) lost");
    if (doubled > 0)
        wrong.push_back(std::to_string(doubled) + " hand change(s) applied twice");
    // Written whether or not something is wrong. Changes kept without acknowledgement appear only
    // here, since a call may take effect although its answer never arrived.
    notes.push_back("hand changes: " + std::to_string(sum.acknowledged) + " acknowledged, "
                    + std::to_string(sum.unavailable) + " answered 503, "
                    + std::to_string(sum.unanswered) + " unanswered or other 5xx; "
                    + std::to_string(batchesInAll) + " in the history: " + std::to_string(lost)
                    + " acknowledged lost, " + std::to_string(doubled) + " applied twice, "
                    + std::to_string(keptUnacknowledged) + " kept without acknowledgement");
    return wrong;
}

} // namespace cmpserver::load
