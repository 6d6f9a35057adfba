#pragma once

#include <set>
#include <string>
#include <vector>

namespace cmpserver::Internal {

// The load balancers whose X-Forwarded-For and X-Request-Id the server believes. Everyone
// else's are ignored: a client could write any address there and dodge the sign-in throttle
// or forge the log.
class TrustedProxies {
public:
    // Throws hostfw::Error (category "server") for an entry that is not an IP address.
    explicit TrustedProxies(const std::vector<std::string>& addresses = {});
    bool contains(const std::string& address) const;
    // The client behind the peer: with a trusted peer, the nearest address of the
    // X-Forwarded-For values (all headers' values in order) that is not itself a trusted
    // balancer; the peer itself otherwise, or when that address is missing or malformed.
    std::string clientOf(const std::string& peer,
                         const std::vector<std::string>& forwardedFor) const;

private:
    std::set<std::string> m_addresses; // normalised
};

// The address in its one written form ("::ffff:10.0.0.1" is "10.0.0.1"); empty when the text
// is not an IP address.
std::string normalisedAddress(const std::string& text);

} // namespace cmpserver::Internal
