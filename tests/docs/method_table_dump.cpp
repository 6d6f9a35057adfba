// Prints the server's method table as JSON, for the test of docs/openapi.yaml:
// {"object": NAME, "methods": {NAME: {"args": [KIND...], "required": N, "changes": BOOL,
//  "runs": "worker" | "where-it-arrives", "writes": "nothing" | "commits" | "rolled-back",
//  "reasons": [REASON...]}}}, the reasons in the catalogue's order.
#include "server/rules/dispatcher.h"
#include "server/rules/method_table.h"
#include "server/rules/refusal_reasons.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

using nlohmann::json;
using namespace cmpserver::Internal;

const char* kindName(ArgKind kind)
{
    switch (kind) {
    case ArgKind::Text:
        return "text";
    case ArgKind::Date:
        return "date";
    case ArgKind::Integer:
        return "integer";
    case ArgKind::Delta:
        return "delta";
    }
    return "?";
}

const char* writesName(Writes writes)
{
    switch (writes) {
    case Writes::Nothing:
        return "nothing";
    case Writes::Commits:
        return "commits";
    case Writes::RolledBack:
        return "rolled-back";
    }
    return "?";
}

json describe(const MethodDescriptor& m)
{
    json args = json::array();
    for (std::size_t i = 0; i < m.signature.count; ++i)
        args.push_back(kindName(m.signature.kinds[i]));
    json reasons = json::array();
    for (const auto& info : cmpserver::refusalReasons())
        if (m.reasons.has(info.reason))
            reasons.push_back(info.name);
    return {{"args", args},
            {"required", m.signature.required},
            {"changes", m.changes()},
            {"runs", m.runs == Runs::WhereItArrives ? "where-it-arrives" : "worker"},
            {"writes", writesName(m.writes)},
            {"reasons", reasons}};
}

} // namespace

int main()
{
    try {
        json table{{"object", cmpserver::Dispatcher::objectName}, {"methods", json::object()}};
        for (const MethodDescriptor& m : methodTable())
            table["methods"][std::string(m.name)] = describe(m);
        std::cout << table.dump(2) << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "method_table_dump: %s\n", e.what());
        return 1;
    }
}
