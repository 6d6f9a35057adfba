#pragma once

#include <map>
#include <string>
#include <vector>

namespace cmpserver::test {

// What a test needs of docs/protocol.md: the version, the methods described under
// "## Methods" (each a "### Name" heading), the example calls (a "json request" block,
// optionally with the expected refusal code after it, and the "json answer" block after it)
// and the codes of the error table (status -> code).
struct ProtocolDoc {
    struct Example {
        std::string section;      // the "###" heading it stands under, or ""
        std::string request;      // the body of POST /call
        std::string expectedCode; // empty: ok true expected
        std::string answer;       // the answer shown, "" when none
        int line = 0;             // where the request starts
    };

    std::string version;
    std::vector<std::string> methods;
    std::vector<Example> examples;
    std::map<int, std::string> errorCodes;       // the first code of each status's row
    std::map<int, std::vector<std::string>> statusCodes; // every code of the row
    // The catalogue under "## Refusal reasons": the table whose header is
    // "| reason | message | methods |", one row per reason, the reason backquoted.
    struct Reason {
        std::string name;
        std::string message; // the message cell as written
        std::string methods; // the methods cell as written
        int line = 0;
    };
    std::vector<Reason> refusalReasons;

    // Throws std::runtime_error when the file cannot be read, a block is left open, or the
    // refusal reasons' section has no table of that header or a row of another shape.
    static ProtocolDoc read(const std::string& path);
};

// Replaces every "{{NAME}}" of the text by its value; unknown names stay as they are.
std::string substitute(std::string text, const std::map<std::string, std::string>& values);

} // namespace cmpserver::test
