#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace cmpserver::Internal {

// What a request body's JSON may be. Checked while parsing, before any value is built: a
// deeply nested document would otherwise overflow the stack wherever it is copied or compared.
struct JsonLimits {
    std::size_t maxDepth = 64;
    std::size_t maxValues = 1'000'000;
};

// Parses the text within the limits. On failure returns a discarded value and says why in
// `error` (a Portuguese text for the 400 answer).
nlohmann::json parseBounded(const std::string& text, std::string& error,
                            const JsonLimits& limits = {});

// A body parsed by parseBounded, with its error.
struct ParsedBody {
    nlohmann::json value;
    std::string error;
};

} // namespace cmpserver::Internal
