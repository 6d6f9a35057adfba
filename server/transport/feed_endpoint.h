#pragma once

#include "server/transport/endpoints.h"

#include <string>

namespace hostfw::db {
class ConnectionPool;
}

namespace cmpserver::Internal {

// How the feeds name what they publish.
struct FeedSettings {
    // The domain of the events' UIDs ("0001-01-20260105@<hostName>"): the same on every
    // server, so that calendar programs update their copy instead of doubling it.
    std::string hostName = "cmpserver";
    int maxDays = 732; // the longest range one request may ask for
};

// GET or HEAD /feed/{branch}/{periodicity}.ics or .csv (route sends them here): the
// deliveries of a branch and periodicity in a year (?year=YYYY) or a range
// (?from=YYYY-MM-DD&to=YYYY-MM-DD) as iCalendar (one all-day event per day) or CSV, for the
// operator of the feed key (?key=...): unknown or revoked keys and inactive operators get 401,
// a branch the operator may not use 403, unknown branches or periodicities 404, a bad or too
// long range 400; wrong keys from one address are slowed by `auth`'s throttle (429). The key
// never reaches the log. Every answer carries an ETag of its contents and the series'
// Last-Modified; a conditional request for what the client has gets 304.
Response handleFeed(hostfw::db::ConnectionPool& pool, Authenticator& auth,
                    const FeedSettings& settings, const Request& req, RequestLog& log);

} // namespace cmpserver::Internal
