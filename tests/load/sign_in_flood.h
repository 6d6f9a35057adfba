#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace cmpserver::load {

// A crowd of unauthenticated clients signing in at the same moment against a cmpserver
// process, while one signed-in operator keeps calling: what the flood costs in memory and
// what it does to the operator's calls.
struct FloodPlan {
    int port = 0;
    pid_t pid = 0;
    int clients = 64;
    std::string operatorCode;
    std::string password;
    std::string token; // of the operator who keeps working during the flood
};

struct FloodOutcome {
    double idleRssMb = 0;      // before the flood: the floor
    double peakRssMb = 0;      // the highest resident size during the flood
    int signedIn = 0;          // answers 200
    std::vector<int> refused;  // other statuses (0: no answer)
    double floodSeconds = 0;   // until the last sign-in was answered
    double callMedianMs = 0;   // the operator's calls during the flood
    double callMaxMs = 0;
    int calls = 0;
};

FloodOutcome runSignInFlood(const FloodPlan& plan);
std::vector<std::string> figures(const FloodOutcome& o, int clients);

} // namespace cmpserver::load
