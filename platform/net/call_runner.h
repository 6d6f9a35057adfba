#pragma once

#include <functional>

namespace hostfw {

// Runs the blocking part of a server call: the HTTP exchange itself. With no runner
// installed the exchange runs inline on the calling thread (the server, tools and non-GUI
// tests). The widget layer installs one that runs it on a worker thread while the interface
// thread keeps painting; either way the call returns only when the exchange is over, and an
// exception of the exchange comes out of runServerExchange on the calling thread.
class CallRunner {
public:
    virtual ~CallRunner() = default;
    virtual void run(const std::function<void()>& exchange) = 0;
};

// Installs the runner (not owned; nullptr: inline); returns the one it replaces.
CallRunner* setCallRunner(CallRunner* runner);
CallRunner* callRunner();

void runServerExchange(const std::function<void()>& exchange);

} // namespace hostfw
