#pragma once

#include <exception>
#include <string>

namespace cmpserver::Internal {

// The clear Portuguese text of a database failure that no retry of the same call mends now
// (the database unreachable or its link lost, its disk full, the database read-only), which
// the transport answers with 503; empty for every other error.
std::string unavailableText(const std::exception& e);

// Whether that failure mends by itself (a link lost to a restart or a failover, a file put
// back), so that the 503 tells the client to try again shortly (Retry-After).
bool mendsByItself(const std::exception& e);

} // namespace cmpserver::Internal
