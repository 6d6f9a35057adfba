#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cmpserver::load {

// What the crowd does: `clients` threads, each with its own keep-alive connection, calling a
// mix of changes and reads on a few branches that all of them share, until `seconds` pass.
struct Plan {
    int port = 0;
    std::string token;
    int clients = 48;
    double seconds = 20;
    int year = 0; // of every day written: after the branches' processing date
};

// One call as a client saw it.
struct Call {
    int client = 0;
    std::string method;
    int status = 0; // 0: no answer
    bool ok = false;
    std::string code;    // of a refusal or an error answer
    std::string message; // of a refusal or an error answer
    double ms = 0;
};

// A day a client writes by hand: no other client writes that day, so the client's own
// acknowledged changes tell whether it must be there at the end.
using HandDay = std::pair<std::string, std::string>; // branch, "YYYY-MM-DD"

struct Outcome {
    std::vector<Call> calls;
    double seconds = 0;
    std::map<HandDay, bool> expected; // present at the end
    std::set<HandDay> unknown;        // a change without an answer: either way
};

// Runs the crowd; every loop is bounded by the plan's time.
Outcome runCrowd(const Plan& plan);

// The branches, the periodicity of the days written by hand and the periodicities that
// calculations and exports replace.
inline const std::vector<std::string> branches{"0001", "0002", "0003", "0004"};
inline constexpr const char* handPeriodicity = "05";
inline const std::vector<std::string> replacedPeriodicities{"01", "02", "04"};

} // namespace cmpserver::load
