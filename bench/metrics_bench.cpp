// What the metrics cost a request: ServerMetrics::request (a counter and a histogram found by
// label and added to) on one thread and on eight at once over the same series, and a scrape
// of the registry they fill.
#include "server/transport/server_metrics.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double nanosPerRequest(cmpserver::Internal::ServerMetrics& m, int threads, int perThread)
{
    cmpserver::Internal::RequestLog log;
    log.method = "GetCaleComp";
    log.end = log.start + std::chrono::microseconds(150);
    const auto begin = Clock::now();
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&] {
            for (int i = 0; i < perThread; ++i)
                m.request("/call", log, 200);
        });
    for (auto& t : running)
        t.join();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    return ns / perThread; // wall time per request of one thread
}

} // namespace

int main()
{
    cmpserver::Internal::ServerMetrics m;
    nanosPerRequest(m, 1, 100000); // warm: the series exist
    std::printf("metrics per request, 1 thread:  %.0f ns\n", nanosPerRequest(m, 1, 1000000));
    std::printf("metrics per request, 8 threads: %.0f ns (wall, each thread)\n",
                nanosPerRequest(m, 8, 200000));
    const auto begin = Clock::now();
    std::size_t bytes = 0;
    for (int i = 0; i < 1000; ++i)
        bytes += m.registry.text().size();
    std::printf("scrape of the request metrics: %.1f us (%zu bytes)\n",
                std::chrono::duration<double, std::micro>(Clock::now() - begin).count() / 1000,
                bytes / 1000);
    return 0;
}
