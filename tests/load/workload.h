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
    // How long a client waits after a 503 before its next call, as a person would; 0: at once.
    int pauseAfterUnavailableMs = 0;
    bool keys = false; // every change with an Idempotency-Key of its own, as erphost sends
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
    double endS = 0; // when the answer came, in seconds from the crowd's start
    bool changes() const;
};

// A day a client writes by hand: no other client writes that day, so the client's own
// acknowledged changes tell whether it must be there at the end.
using HandDay = std::pair<std::string, std::string>; // branch, "YYYY-MM-DD"

// A client's changes of one of its hand days, by how they were answered.
struct DayChanges {
    int acknowledged = 0; // 200 and ok: applied, once
    int unavailable = 0;  // 503: told to try again
    int unanswered = 0;   // no answer or another 5xx: either way
};

struct Outcome {
    std::vector<Call> calls;
    double seconds = 0;        // until the last client ended
    double plannedSeconds = 0; // the plan's
    long long startEpochMs = 0;       // the crowd's start, in the system clock
    std::map<HandDay, bool> expected; // present at the end
    std::set<HandDay> unknown;        // a change without an answer: either way
    std::map<HandDay, DayChanges> changes;
};

// Runs the crowd; every loop is bounded by the plan's time.
Outcome runCrowd(const Plan& plan);

// The branches, the periodicity of the days written by hand and the periodicities that
// calculations and exports replace.
inline const std::vector<std::string> branches{"0001", "0002", "0003", "0004"};
inline constexpr const char* handPeriodicity = "05";
inline const std::vector<std::string> replacedPeriodicities{"01", "02", "04"};

} // namespace cmpserver::load
