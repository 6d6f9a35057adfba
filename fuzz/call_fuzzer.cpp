// A /call request body, from its bytes to the method's answer: decoded as the transport does
// (a JSON object with "object" and "method" texts and an "args" list) and run through the
// Dispatcher on a demo database made once per process, signed in as the demo operator.
// BadRequest is the 400 answer; any other exception escapes, as it would become a 500.
// The database carries over from input to input (changes commit), so a finding may need the
// inputs run before it: replaying the whole corpus reproduces it.

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/connection_pool.h"
#include "platform/db/schema.h"
#include "server/rules/dispatcher.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

struct World {
    std::filesystem::path dir;
    std::unique_ptr<hostfw::db::ConnectionPool> pool;
    std::unique_ptr<cmpserver::Dispatcher> dispatcher;

    World()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "call_fuzzer.XXXXXX");
        if (!mkdtemp(tmpl.data()))
            std::abort();
        dir = tmpl;
        const std::string url = "sqlite:" + (dir / "demo.db").string();
        {
            auto c = hostfw::db::Connection::open(url);
            hostfw::db::migrate(*c);
            // A fixed day keeps the demo calendars, and so the findings, reproducible.
            hostfw::db::loadDemoData(*c, hostfw::Date(2024, 3, 4));
        }
        pool = std::make_unique<hostfw::db::ConnectionPool>(url, 1);
        dispatcher = std::make_unique<cmpserver::Dispatcher>(*pool);
    }
    ~World()
    {
        dispatcher.reset();
        pool.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

World& world()
{
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto body = nlohmann::json::parse(data, data + size, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return 0;
    const auto object = body.find("object");
    const auto method = body.find("method");
    const auto args = body.find("args");
    if (object == body.end() || !object->is_string() || method == body.end()
        || !method->is_string() || args == body.end() || !args->is_array())
        return 0;
    const std::string& name = method->get_ref<const std::string&>();
    auto& dispatcher = *world().dispatcher;
    try {
        const auto answer =
            dispatcher.callText("DEMO", object->get<std::string>(), name, *args);
        // The answer must be JSON the host can read back.
        if (nlohmann::json::parse(answer.body, nullptr, false).is_discarded())
            std::abort();
        // A reading method answers the same again, and the text is the tree's dump.
        if (name.rfind("Get", 0) == 0) {
            const auto tree = dispatcher.call("DEMO", object->get<std::string>(), name, *args);
            constexpr auto replace = nlohmann::json::error_handler_t::replace;
            if (tree.dump(-1, ' ', false, replace) != answer.body)
                std::abort();
        }
    } catch (const cmpserver::BadRequest&) {
    }
    return 0;
}
