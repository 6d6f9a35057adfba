/*
 * Works out the client's address for a request that may have come through trusted proxies.
 * Addresses are compared in one normalised text form, both when the trusted set is filled and when
 * it is searched.
 */
#include "server/transport/client_address.h"

#include "platform/core/errors.h"
#include "platform/core/text.h"

#include <boost/asio/ip/address.hpp>

namespace cmpserver::Internal {

std::string normalisedAddress(const std::string& text)
{
    boost::system::error_code ec;
    auto a = boost::asio::ip::make_address(text, ec);
    if (ec)
        return {};
    // A dual-stack socket reports an IPv4 peer in IPv6 form; unwrapping it lets it match a proxy
    // configured as plain IPv4.
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        a = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
    return a.to_string();
}

TrustedProxies::TrustedProxies(const std::vector<std::string>& addresses)
{
    for (const std::string& a : addresses) {
        const std::string n = normalisedAddress(a);
        if (n.empty())
            throw hostfw::Error("server", "Endereço de balanceador inválido: \"" + a
                                              + "\" (use um endereço IP)");
        m_addresses.insert(n);
    }
}

bool TrustedProxies::contains(const std::string& address) const
{
    // Text that is not an address normalises to an empty string, which the constructor keeps out
    // of the set.
    return !m_addresses.empty() && m_addresses.contains(normalisedAddress(address));
}

std::string TrustedProxies::clientOf(const std::string& peer,
                                     const std::vector<std::string>& forwardedFor) const
{
    // Any sender can write the forwarded list, so it counts only when the direct peer is trusted.
    if (!contains(peer))
        return peer;
    std::vector<std::string> hops;
    for (const std::string& value : forwardedFor) {
        std::size_t start = 0;
        while (start <= value.size()) {
            const std::size_t comma = value.find(',', start);
            // Without a comma this takes the rest of the value.
            hops.push_back(hostfw::trim(value.substr(start, comma - start)));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    // From the nearest hop outwards: each trusted one vouches for the address before it.
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        const std::string n = normalisedAddress(*it);
        if (n.empty())
            return peer;
        if (!m_addresses.contains(n))
            return n;
    }
    return peer;
}

} // namespace cmpserver::Internal
