#pragma once

#include <exception>
#include <string>

namespace cmpserver::Internal {

// The clear Portuguese text of a database failure that no retry of the same call mends now
// (the database unreachable or its link lost, its disk full, the database read-only), which
// the transport answers with 503; empty for every other error.
std::string unavailableText(const std::exception& e);

} // namespace cmpserver::Internal
