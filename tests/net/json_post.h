#pragma once

#include <httplib.h>

#include <string>

namespace cmpserver::test {

// A POST with a JSON body, signed in when a token is given.
inline httplib::Result postJson(httplib::Client& client, const std::string& path,
                                const std::string& body, const std::string& token = {})
{
    httplib::Headers h;
    if (!token.empty())
        h.emplace("Authorization", "Bearer " + token);
    return client.Post(path.c_str(), h, body, "application/json");
}

} // namespace cmpserver::test
