// Prints the Dispatcher's method table as JSON, for the test of docs/openapi.yaml:
// {"object": NAME, "methods": {NAME: {"args": [KIND...], "required": N, "changes": BOOL}}}.
// The table is read through the Dispatcher itself: a call with too many arguments names the
// counts it takes, and a call whose argument i alone does not fit names the type of i. No call
// ever fits whole, so nothing reaches the database (the pool is never leased).
#include "platform/db/connection_pool.h"
#include "server/rules/dispatcher.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>

namespace {

using nlohmann::json;
using cmpserver::Dispatcher;

// What the Dispatcher's 400 says of a call that does not fit.
std::string badRequestOf(Dispatcher& d, const std::string& method, const json& args)
{
    try {
        d.call("PROBE", Dispatcher::objectName, method, args);
    } catch (const cmpserver::BadRequest& e) {
        return e.message();
    }
    throw std::runtime_error(method + ": a call that cannot fit was not refused with a 400");
}

const std::map<std::string, std::pair<std::string, json>>& kinds()
{
    // The type's word in the server's message -> the protocol's name and a value that fits.
    static const std::map<std::string, std::pair<std::string, json>> k{
        {"texto", {"text", "x"}},
        {"data (AAAA-MM-DD)", {"date", "2027-01-04"}},
        {"inteiro", {"integer", 1}},
        {"delta", {"delta", json::object()}},
    };
    return k;
}

json describe(Dispatcher& d, const std::string& method)
{
    // Past any signature: the count check answers first and names the range.
    const std::string counts = badRequestOf(d, method, json::array({nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));
    std::smatch m;
    static const std::regex range(" espera (?:de ([0-9]+) a )?([0-9]+) argumento\\(s\\)");
    if (!std::regex_search(counts, m, range))
        throw std::runtime_error(method + ": unexpected count message: " + counts);
    const std::size_t most = std::stoul(m[2].str());
    const std::size_t required = m[1].matched ? std::stoul(m[1].str()) : most;

    json args = json::array();
    json sample = json::array();
    for (std::size_t i = 0; i < most; ++i) {
        // Those before i fit, i and those after it are null: the message is about i.
        json probe = sample;
        while (probe.size() < most)
            probe.push_back(nullptr);
        const std::string text = badRequestOf(d, method, probe);
        const std::string prefix =
            method + ": o argumento " + std::to_string(i + 1) + " deve ser ";
        if (text.rfind(prefix, 0) != 0 || text.back() != '.')
            throw std::runtime_error(method + ": unexpected type message: " + text);
        const auto kind = kinds().find(text.substr(prefix.size(), text.size() - prefix.size() - 1));
        if (kind == kinds().end())
            throw std::runtime_error(method + ": unknown argument type in: " + text);
        args.push_back(kind->second.first);
        sample.push_back(kind->second.second);
    }
    return {{"args", args}, {"required", required}, {"changes", Dispatcher::isChange(method)}};
}

} // namespace

int main()
{
    try {
        // Never leased: every probe is refused before a call takes a connection.
        hostfw::db::ConnectionPool pool("sqlite:/nonexistent/method-table-probe.sqlite", 1);
        Dispatcher dispatcher(pool);
        json table{{"object", Dispatcher::objectName}, {"methods", json::object()}};
        for (const std::string& name : Dispatcher::methodNames())
            table["methods"][name] = describe(dispatcher, name);
        std::cout << table.dump(2) << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "method_table_dump: %s\n", e.what());
        return 1;
    }
}
