#pragma once

#include "tests/load/workload.h"

#include <string>
#include <vector>

namespace cmpserver::load {

// What is wrong after a crowd, one line each; empty when everything holds: no HTTP 500 and
// every call answered, every refusal with a message, no day twice, DTANTPROXENT right in
// every series, the days written by hand exactly as their acknowledged changes left them, and
// the history holding one batch for each acknowledged hand change and none beyond the calls
// made. `notes` gets the count of hand changes by answer against the history's.
std::vector<std::string> check(const Outcome& outcome, const std::string& dbUrl, int year,
                               std::vector<std::string>& notes);

// Calls per second, latency percentiles and the outcomes by kind, as lines to print.
std::vector<std::string> figures(const Outcome& outcome);

} // namespace cmpserver::load
