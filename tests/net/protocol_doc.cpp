/*
 * Reads the protocol page line by line into a ProtocolDoc, with the current section, method and
 * open fence deciding what a line means. Inside a fence, lines gather into a block; when it
 * closes, its info words tell whether it starts an example, answers the last one or is dropped.
 * Outside, headings move the state and table rows count only under their own section. A page that
 * breaks the expected shape throws instead of giving a partial result. Separately, substitute
 * fills the placeholders in the texts read.
 */
#include "tests/net/protocol_doc.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace cmpserver::test {

namespace {

// A carriage return counts as blank, and a text of blanks alone gives an empty string. For " ab "
// the first kept position is 1 and the last 2, so the length is 2 - 1 + 1 = 2.
std::string trimmed(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

std::vector<std::string> words(const std::string& s)
{
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

ProtocolDoc ProtocolDoc::read(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    ProtocolDoc doc;
    const std::regex versionLine(R"(^Protocol version: (\S+)$)");
    // An error status (4xx, 5xx) with its code, or its codes ("`a`, `b`").
    const std::regex errorRow(R"(^\| ([45]\d{2}) \| `([a-z_]+)`(, `[a-z_]+`)* \|)");
    const std::regex reasonSeparator(R"(^\|(\s*:?-+:?\s*\|){3}\s*$)");
    const std::regex reasonRow(R"(^\| `([a-z0-9_]+)` \|([^|]+)\|([^|]+)\|\s*$)");
    bool reasonTable = false;
    std::string section;  // the current "## " heading
    std::string method;   // the current "### " heading
    std::string fence;    // the info words of the open block, "" outside
    std::string block;
    int blockLine = 0;
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        // Everything up to the closing fence is handled here and ends in continue, so a heading or
        // table row shown inside a block is not taken for one of the page.
        if (!fence.empty() || line.rfind("```", 0) == 0) {
            if (fence.empty()) {
                fence = trimmed(line.substr(3));
                fence = fence.empty() ? "-" : fence;
                block.clear();
                blockLine = n;
                continue;
            }
            // Only bare backquotes close a block; a line such as "```json" inside an open one is
            // content.
            if (trimmed(line) != "```") {
                block += line + "\n";
                continue;
            }
            const auto w = words(fence);
            fence.clear();
            if (w.size() >= 2 && w[0] == "json" && w[1] == "request") {
                // The third info word is the refusal expected: "json request not_found" gives
                // expectedCode "not_found", while "json request" leaves it empty and means
                // success.
                doc.examples.push_back({method, block, w.size() > 2 ? w[2] : "", "", blockLine});
            } else if (w.size() == 2 && w[0] == "json" && w[1] == "answer") {
                if (doc.examples.empty() || !doc.examples.back().answer.empty())
                    throw std::runtime_error("answer without request at line "
                                             + std::to_string(blockLine));
                doc.examples.back().answer = block;
            }
            continue;
        }
        std::smatch m;
        if (std::regex_match(line, m, versionLine))
            doc.version = m[1];
        if (section == "Errors" && std::regex_search(line, m, errorRow)) {
            const int status = std::stoi(m[1]);
            doc.errorCodes[status] = m[2];
            // The codes cell: the backquoted names before the next column.
            const std::string cells = line.substr(line.find('|', 2) + 1);
            const std::string codes = cells.substr(0, cells.find('|'));
            const std::regex code("`([a-z_]+)`");
            for (std::sregex_iterator it(codes.begin(), codes.end(), code), end; it != end; ++it)
                doc.statusCodes[status].push_back((*it)[1]);
        }
        if (section == "Refusal reasons" && line.rfind("|", 0) == 0) {
            // The first table line of the section must be the header. After it, each line starting
            // with a bar must be the separator or a well-formed row, so a mistyped row throws
            // instead of going missing.
            if (!reasonTable) {
                if (trimmed(line) != "| reason | message | methods |")
                    throw std::runtime_error("the refusal reasons' table at line "
                                             + std::to_string(n) + " has another header");
                reasonTable = true;
            } else if (!std::regex_match(line, m, reasonSeparator)) {
                if (!std::regex_match(line, m, reasonRow))
                    throw std::runtime_error("refusal reason row at line " + std::to_string(n)
                                             + " is not | `reason` | message | methods |");
                doc.refusalReasons.push_back({m[1], trimmed(m[2]), trimmed(m[3]), n});
            }
        }
        if (line.rfind("## ", 0) == 0) {
            section = trimmed(line.substr(3));
            // A new section ends the method, so an example placed before the next "### " heading
            // has an empty section.
            method.clear();
        } else if (line.rfind("### ", 0) == 0) {
            method = trimmed(line.substr(4));
            if (section == "Methods")
                doc.methods.push_back(method);
        }
    }
    if (!reasonTable)
        throw std::runtime_error("no table under \"## Refusal reasons\"");
    if (!fence.empty())
        throw std::runtime_error("block opened at line " + std::to_string(blockLine)
                                 + " is not closed");
    return doc;
}

std::string substitute(std::string text, const std::map<std::string, std::string>& values)
{
    for (const auto& [name, value] : values) {
        const std::string key = "{{" + name + "}}";
        // The search goes on behind the inserted value, so a value that holds its own placeholder
        // cannot loop forever.
        for (auto at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

} // namespace cmpserver::test
