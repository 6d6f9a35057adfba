/*
 * Measures what a burst of simultaneous sign-ins costs a running server, in resident memory and in
 * the latency of a signed-in operator's calls. One thread samples the memory and another keeps
 * calling while the crowd signs in, both until a shared flag drops. The idle size is read and the
 * kernel's peak reset before the threads start, and the results are computed after all of them
 * have been joined.
 */
#include "tests/load/sign_in_flood.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace cmpserver::load {

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/PID/status in MiB ("VmRSS", "VmHWM").
double statusMb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon keeps a field from matching a longer name that begins alike. A line "VmRSS:
        // 20480 kB" gives 20; a missing file or field gives 0.
        if (line.rfind(field + ":", 0) != 0)
            continue;
        std::istringstream s(line.substr(field.size() + 1));
        double kb = 0;
        s >> kb;
        return kb / 1024.0;
    }
    return 0;
}

// Starts the peak over (the server's own start-up hash is not the flood's).
void resetPeak(pid_t pid)
{
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

} // namespace

FloodOutcome runSignInFlood(const FloodPlan& plan)
{
    FloodOutcome o;
    o.idleRssMb = statusMb(plan.pid, "VmRSS");
    resetPeak(plan.pid);

    std::atomic<bool> flooding{true};
    // Only the sampler writes this, so its separate compare and store can't lose a higher value.
    std::atomic<double> sampledPeak{0};
    std::thread sampler([&] {
        while (flooding) {
            const double mb = statusMb(plan.pid, "VmRSS");
            if (mb > sampledPeak)
                sampledPeak = mb;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    // Filled by the worker alone and read after its join, so it needs no lock.
    std::vector<double> callMs;
    std::thread worker([&] {
        httplib::Client c("127.0.0.1", plan.port);
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        c.set_read_timeout(60);
        const httplib::Headers h{{"Authorization", "Bearer " + plan.token}};
        const std::string body = nlohmann::json{{"object", "Cmp01100.rdmCaleComp"},
                                                {"method", "GetAgruFili"},
                                                {"args", nlohmann::json::array()}}
                                     .dump();
        while (flooding) {
            const auto t = Clock::now();
            auto r = c.Post("/call", h, body, "application/json");
            // Other answers leave no entry, so the calls figure counts successes only.
            if (r && r->status == 200)
                callMs.push_back(msSince(t));
        }
    });

    const std::string login =
        nlohmann::json{{"operator", plan.operatorCode}, {"password", plan.password}}.dump();
    std::mutex m;
    std::vector<std::thread> crowd;
    std::atomic<int> ready{0};
    const auto start = Clock::now();
    for (int i = 0; i < plan.clients; ++i)
        crowd.emplace_back([&] {
            httplib::Client c("127.0.0.1", plan.port);
            c.set_read_timeout(120);
            ++ready;
            // Each thread waits until all have built their client, so the requests leave close
            // together instead of being spread over the time it takes to start the threads.
            while (ready < plan.clients)
                std::this_thread::yield();
            auto r = c.Post("/login", login, "application/json");
            // Locked after the answer, not around the request, which would make the sign-ins take
            // turns.
            std::lock_guard lock(m);
            if (r && r->status == 200)
                ++o.signedIn;
            else
                o.refused.push_back(r ? r->status : 0);
        });
    for (auto& t : crowd)
        t.join();
    o.floodSeconds = msSince(start) / 1000.0;
    // Must come before the joins, as both loops end only on this flag. The worker first finishes
    // the call it is in.
    flooding = false;
    worker.join();
    sampler.join();

    // Sampling can miss a peak shorter than its pause, so the kernel's own high-water mark is read
    // too and the larger value wins.
    o.peakRssMb = std::max(statusMb(plan.pid, "VmHWM"), sampledPeak.load());
    o.calls = static_cast<int>(callMs.size());
    if (!callMs.empty()) {
        std::sort(callMs.begin(), callMs.end());
        // With an even count this is the upper of the two middle values: of 4 calls, the third.
        o.callMedianMs = callMs[callMs.size() / 2];
        o.callMaxMs = callMs.back();
    }
    return o;
}

std::vector<std::string> figures(const FloodOutcome& o, int clients)
{
    std::vector<std::string> lines;
    char buf[200];
    std::snprintf(buf, sizeof buf, "%d concurrent sign-ins: peak RSS %.1f MB (idle %.1f MB)",
                  clients, o.peakRssMb, o.idleRssMb);
    lines.push_back(buf);
    std::snprintf(buf, sizeof buf, "signed in %d, other answers %zu, flood answered in %.2f s",
                  o.signedIn, o.refused.size(), o.floodSeconds);
    lines.push_back(buf);
    std::snprintf(buf, sizeof buf,
                  "signed-in operator's calls during the flood: %d, median %.1f ms, max %.1f ms",
                  o.calls, o.callMedianMs, o.callMaxMs);
    lines.push_back(buf);
    return lines;
}

} // namespace cmpserver::load
