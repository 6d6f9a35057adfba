#include "tests/load/workload.h"

#include "platform/core/date.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <random>
#include <thread>

namespace cmpserver::load {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Builds the argument of SetCaleComp, one change to one row. The row's values stand in the same
// order as the fields, so the two lists must be kept in step.
json delta(const std::string& op, const std::string& branch, const std::string& day)
{
    json fields = json::array({{{"name", "CDFILIAL"}, {"type", "string"}, {"size", 4}},
                               {{"name", "CDPERIENTR"}, {"type", "string"}, {"size", 2}},
                               {{"name", "DTENTREGA"}, {"type", "date"}},
                               {{"name", "DTANTPROXENT"}, {"type", "date"}}});
    json row = {branch, handPeriodicity, day, nullptr};
    return json::array({{{"fields", fields}, {"changes", json::array({{{"op", op},
                                                                      {"row", row}}})}}});
}

class Client {
public:
    Client(const Plan& plan, int index, Outcome& out, std::mutex& mutex, Clock::time_point start)
        : m_plan(plan), m_index(index), m_out(out), m_mutex(mutex), m_start(start),
          m_http("127.0.0.1", plan.port), m_random(1000u + static_cast<unsigned>(index))
    {
        m_http.set_connection_timeout(5);
        m_http.set_read_timeout(60);
        m_http.set_keep_alive(true);
        m_http.set_tcp_nodelay(true); // as the host client does
        // The client's own days: every clients-th day of the year, on every branch.
        const hostfw::Date first(plan.year, 1, 1);
        for (int d = index; d < 365; d += plan.clients)
            for (const std::string& b : branches)
                m_days.push_back({b, first.addDays(d).iso()});
    }

    void run(Clock::time_point end)
    {
        while (Clock::now() < end) {
            const int pick = std::uniform_int_distribution<int>(0, 99)(m_random);
            if (pick < 30 && !m_days.empty())
                handChange();
            else if (pick < 45)
                calculate();
            else if (pick < 60)
                exportMonth();
            else
                read();
        }
        std::lock_guard lock(m_mutex);
        for (auto& c : m_calls)
            m_out.calls.push_back(std::move(c));
        for (const auto& [day, present] : m_present)
            if (!m_out.unknown.count(day))
                m_out.expected[day] = present;
        for (const auto& [day, tally] : m_changes)
            m_out.changes[day] = tally;
    }

private:
    std::string branch() { return branches[pickIndex(branches.size())]; }
    std::size_t pickIndex(std::size_t n)
    {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random);
    }
    std::string year() const { return std::to_string(m_plan.year); }

    Call call(const std::string& method, const json& args)
    {
        Call c;
        c.client = m_index;
        c.method = method;
        httplib::Headers h{{"Authorization", "Bearer " + m_plan.token}};
        if (m_plan.keys && c.changes())
            h.emplace("Idempotency-Key", "load-" + std::to_string(m_index) + "-"
                                             + std::to_string(++m_sent) + "-" + m_keyPrefix);
        const json body{{"object", "Cmp01100.rdmCaleComp"}, {"method", method}, {"args", args}};
        const auto start = Clock::now();
        auto r = m_http.Post("/call", h, body.dump(), "application/json");
        const auto end = Clock::now();
        c.ms = std::chrono::duration<double, std::milli>(end - start).count();
        c.endS = std::chrono::duration<double>(end - m_start).count();
        if (!r) {
            c.code = httplib::to_string(r.error());
            m_calls.push_back(c);
            return c;
        }
        c.status = r->status;
        const json answer = json::parse(r->body, nullptr, false);
        if (answer.is_object()) {
            c.ok = answer.value("ok", false);
            c.code = answer.value("code", "");
            c.message = answer.value("message", "");
        }
        m_calls.push_back(c);
        if (c.status == 503 && m_plan.pauseAfterUnavailableMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_plan.pauseAfterUnavailableMs));
        return c;
    }

    // Adds the day when the client last left it absent, removes it otherwise.
    void handChange()
    {
        const HandDay day = m_days[pickIndex(m_days.size())];
        const bool present = m_present[day];
        const Call c = present ? call("DelCaleCompDia", {day.first, handPeriodicity, day.second})
                               : call("SetCaleComp", delta("insert", day.first, day.second));
        // No answer, or a fault after which the change may or may not have been kept.
        DayChanges& tally = m_changes[day];
        if (c.status == 0 || (c.status >= 500 && c.status != 503)) {
            ++tally.unanswered;
            markUnknown(day);
        } else if (c.status == 503) {
            ++tally.unavailable;
        } else if (c.status == 200 && c.ok) {
            ++tally.acknowledged;
            m_present[day] = !present;
        }
    }
    void markUnknown(const HandDay& day)
    {
        std::lock_guard lock(m_mutex);
        m_out.unknown.insert(day);
    }

    void calculate()
    {
        const std::string& peri = replacedPeriodicities[pickIndex(replacedPeriodicities.size())];
        const std::string type = peri == "02" ? "M" : "S";
        call("CalculaEntregas", {branch(), peri, year() + "-01-01",
                                 hostfw::Date::today().iso(), 12, type});
    }

    void exportMonth()
    {
        const std::string origin = branch();
        std::string dest = branch();
        if (dest == origin)
            dest = branches[(pickIndex(branches.size()) + 1) % branches.size()];
        const std::string peri = replacedPeriodicities[pickIndex(replacedPeriodicities.size())];
        const hostfw::Date first(m_plan.year, static_cast<int>(pickIndex(12)) + 1, 1);
        // Sometimes to every branch at once: several destinations in one change.
        const bool all = pickIndex(4) == 0;
        // About one export in four leaves the destination list blank and sends "T" instead.
        call("SetExporta", {origin, "_" + peri + "_", all ? "" : "_" + dest + "_",
                            all ? "T" : " ", first.iso(), first.lastOfMonth().iso(), "",
                            "DEMO"});
    }

    void read()
    {
        // About half the reads ask for the periodicity that the hand changes write. The fixed
        // pickIndex(3) needs at least three replacedPeriodicities.
        const std::string peri = pickIndex(2) ? handPeriodicity
                                              : replacedPeriodicities[pickIndex(3)];
        call("GetCaleComp", {branch(), peri, year()});
    }

    const Plan& m_plan;
    int m_index;
    Outcome& m_out;
    std::mutex& m_mutex;
    Clock::time_point m_start;
    httplib::Client m_http;
    std::minstd_rand m_random;
    std::vector<HandDay> m_days;
    std::map<HandDay, bool> m_present;
    std::map<HandDay, DayChanges> m_changes;
    std::vector<Call> m_calls;
    long long m_sent = 0;
    // Keys of one run never meet those of an earlier run on the same database.
    std::string m_keyPrefix = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count());
};

} // namespace

bool Call::changes() const
{
    return method != "GetCaleComp";
}

Outcome runCrowd(const Plan& plan)
{
    Outcome out;
    out.plannedSeconds = plan.seconds;
    std::mutex mutex;
    const auto start = Clock::now();
    out.startEpochMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(plan.seconds));
    std::vector<std::thread> threads;
    for (int i = 0; i < plan.clients; ++i)
        threads.emplace_back([&, i] { Client(plan, i, out, mutex, start).run(end); });
    for (auto& t : threads)
        t.join();
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return out;
}

} // namespace cmpserver::load
