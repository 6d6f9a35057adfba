/*
 * Keeps one process-wide runner in an atomic pointer, read again for each exchange.
 */
#include "platform/net/call_runner.h"

#include <atomic>

namespace hostfw {

namespace {

std::atomic<CallRunner*> g_runner{nullptr};

} // namespace

CallRunner* setCallRunner(CallRunner* runner) { return g_runner.exchange(runner); }

CallRunner* callRunner() { return g_runner.load(); }

void runServerExchange(const std::function<void()>& exchange)
{
    // One load serves both test and call, so a concurrent swap cannot leave null here.
    if (CallRunner* runner = g_runner.load())
        runner->run(exchange);
    else
        exchange();
}

} // namespace hostfw
