#pragma once

#include <chrono>
#include <thread>

namespace hostfw::test {

// Asks `ready` every few milliseconds until it holds or `within` has passed; true when it
// held. For a test that waits for a state another thread or process reaches.
template <class Ready>
bool waitFor(Ready&& ready, std::chrono::milliseconds within = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace hostfw::test
