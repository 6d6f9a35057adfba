#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace cmpserver::Internal {

// The ids this instance gives its requests: a random prefix drawn at start (so that two
// instances behind one balancer never give the same id) and a counter. Thread-safe.
class RequestIds {
public:
    RequestIds();
    std::string next();
    const std::string& prefix() const { return m_prefix; }

private:
    std::string m_prefix;
    std::atomic<std::uint64_t> m_count{0};
};

// Whether an X-Request-Id from a trusted balancer is kept: 1 to 64 letters, digits and
// "-_.:" only, so it can go into a log line and a header as it is.
bool acceptableRequestId(const std::string& id);

} // namespace cmpserver::Internal
