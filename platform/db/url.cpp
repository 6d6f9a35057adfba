/*
 * Turns a connection URL into what each engine needs: a file path for SQLite, or a keyword='value'
 * string for libpq. parseUrl picks the engine by prefix and hands PostgreSQL URLs to
 * parsePostgres, which cuts the text at its delimiters, decodes the pieces and gathers them into
 * the connect string. Alongside, it builds a copy of the URL with the password masked. The
 * password is also returned decoded, in the form scrub needs to find it in a message.
 */
#include "platform/db/url.h"

#include "platform/core/errors.h"
#include "platform/core/text.h"

#include <cctype>
#include <utility>
#include <vector>

namespace hostfw::db::Internal {

namespace {

const char* const kMask = "***";

// The error names the part of the URL and leaves out its text, since that text may be the
// password.
std::string percentDecode(const std::string& s, const std::string& what)
{
    const auto decoded = hostfw::percentDecoded(s);
    if (!decoded)
        throw Error("db", "Bad percent escape in the " + what + " of the database URL");
    return *decoded;
}

// One keyword='value' pair for libpq's connect string, quoted so that blanks and empty values
// pass; quotes and backslashes are escaped.
std::string keyword(const std::string& key, const std::string& value)
{
    std::string escaped;
    for (char c : value) {
        // For example, the value a'b\c is returned as 'a\'b\\c'.
        if (c == '\'' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return key + "='" + escaped + "'";
}

// One entry of the authority's host list: "host", "host:port", "[v6]" or "[v6]:port".
std::pair<std::string, std::string> hostAndPort(const std::string& entry)
{
    std::string host = entry;
    std::string port;
    if (!entry.empty() && entry.front() == '[') {
        const std::size_t close = entry.find(']');
        if (close == std::string::npos)
            throw Error("db", "Bad host in the database URL");
        // For "[::1]:5432" the bracket closes at 4, so the host is the 3 characters from 1, "::1",
        // and the port starts at 6.
        host = entry.substr(1, close - 1);
        if (close + 1 < entry.size() && entry[close + 1] == ':')
            port = entry.substr(close + 2);
        else if (close + 1 < entry.size())
            throw Error("db", "Bad host in the database URL");
    } else if (const std::size_t colon = entry.rfind(':'); colon != std::string::npos) {
        // "db:5432" gives "db" and "5432"; "db:" gives an empty port, the same as no port at all.
        host = entry.substr(0, colon);
        port = entry.substr(colon + 1);
    }
    // Decoding comes after the split, so an encoded colon stays part of the name, and before the
    // comma check, so that %2C is caught as well.
    host = percentDecode(host, "host");
    // A comma inside a name would split it in libpq's list.
    if (host.find(',') != std::string::npos
        || port.find_first_not_of("0123456789") != std::string::npos)
        throw Error("db", "Bad host or port in the database URL");
    return {host, port};
}

// Each piece is cut from the raw text first and decoded afterwards, so an encoded delimiter stays
// data: the password p%40ss becomes p@ss without moving the end of the user part.
ParsedUrl parsePostgres(const std::string& url, std::size_t schemeEnd)
{
    ParsedUrl p;
    p.engine = Engine::PostgreSQL;
    std::string rest = url.substr(schemeEnd);
    std::string query;
    // The query goes first: an option value may hold a slash, which would otherwise be taken for
    // the start of the database name.
    if (const std::size_t q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest.resize(q);
    }
    std::string dbname;
    std::string rawPath;
    if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
        rawPath = rest.substr(slash);
        dbname = percentDecode(rest.substr(slash + 1), "database name");
        rest.resize(slash);
    }
    std::string user;
    std::string hostPort = rest;
    std::string safeAuthority = rest;
    if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
        const std::string userInfo = rest.substr(0, at);
        hostPort = rest.substr(at + 1);
        // The first colon ends the user, so a password may hold colons itself: "u:a:b" is user "u"
        // with password "a:b".
        const std::size_t colon = userInfo.find(':');
        user = percentDecode(userInfo.substr(0, colon), "user");
        if (colon != std::string::npos) {
            p.password = percentDecode(userInfo.substr(colon + 1), "password");
            safeAuthority = userInfo.substr(0, colon) + ":" + kMask + "@" + hostPort;
        }
    }
    // Several hosts (libpq's multi-host form, "a:5432,b:5433") become libpq's lists: hosts and
    // ports in the same order; a host without a port leaves its place in the list empty.
    std::string hosts;
    std::string ports;
    bool anyPort = false;
    std::size_t from = 0;
    // The <= lets an empty authority run once, with an empty entry, and keeps the empty entry
    // after a trailing comma. At the last entry comma is the size, so from passes it and the loop
    // ends.
    for (int n = 0; from <= hostPort.size(); ++n) {
        std::size_t comma = hostPort.find(',', from);
        if (comma == std::string::npos)
            comma = hostPort.size();
        const auto [host, port] = hostAndPort(hostPort.substr(from, comma - from));
        hosts += (n ? "," : "") + host;
        ports += (n ? "," : "") + port;
        anyPort = anyPort || !port.empty();
        from = comma + 1;
    }

    std::vector<std::string> parts;
    // Only commas, or nothing, means that no host was named: the keyword is left out and libpq
    // uses its default.
    if (hosts.find_first_not_of(',') != std::string::npos)
        parts.push_back(keyword("host", hosts));
    // "a:5432,b" gives hosts "a,b" and ports "5432,"; with no port anywhere the list would be bare
    // commas, so it is left out.
    if (anyPort)
        parts.push_back(keyword("port", ports));
    if (!user.empty())
        parts.push_back(keyword("user", user));
    if (!p.password.empty())
        parts.push_back(keyword("password", p.password));
    if (!dbname.empty())
        parts.push_back(keyword("dbname", dbname));

    std::string safeQuery;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string::npos)
            amp = query.size();
        const std::string pair = query.substr(start, amp - start);
        // Moves on before the empty-pair check, so that "&&" cannot hold the loop in place.
        start = amp + 1;
        if (pair.empty())
            continue;
        const std::size_t eq = pair.find('=');
        const std::string key = percentDecode(pair.substr(0, eq), "options");
        const std::string value =
            eq == std::string::npos ? std::string() : percentDecode(pair.substr(eq + 1), key);
        if (key.empty())
            throw Error("db", "Bad option in the database URL");
        // The key goes into the connect string unquoted, so a blank or an equals sign in it would
        // change how libpq splits the string.
        for (char c : key) {
            if (!std::islower(static_cast<unsigned char>(c)) && c != '_')
                throw Error("db", "Bad option name in the database URL");
        }
        // A password given as an option replaces the one from the user part, which it also follows
        // in the connect string.
        if (key == "password")
            p.password = value;
        parts.push_back(keyword(key, value));
        safeQuery += (safeQuery.empty() ? "?" : "&") + key + "="
                     + (key == "password" ? std::string(kMask) : pair.substr(eq + 1));
    }
    for (const std::string& part : parts)
        p.connectString += (p.connectString.empty() ? "" : " ") + part;
    p.safeUrl = url.substr(0, schemeEnd) + safeAuthority + rawPath + safeQuery;
    return p;
}

} // namespace

ParsedUrl parseUrl(const std::string& url)
{
    if (url.rfind("sqlite:", 0) == 0) {
        ParsedUrl p;
        p.engine = Engine::SQLite;
        // 7 is the length of "sqlite:", so "sqlite::memory:" gives ":memory:".
        p.sqlitePath = url.substr(7);
        p.safeUrl = url;
        if (p.sqlitePath.empty())
            throw Error("db", "The database URL names no SQLite file");
        return p;
    }
    for (const char* scheme : {"postgresql://", "postgres://"}) {
        const std::string s = scheme;
        if (url.rfind(s, 0) == 0)
            return parsePostgres(url, s.size());
    }
    throw Error("db", "Unknown kind of database URL (expected sqlite:PATH or postgresql://...)");
}

std::string scrub(std::string text, const std::string& secret)
{
    // An empty string is found at every position, so the loop below would go on inserting masks.
    if (secret.empty())
        return text;
    std::size_t pos = 0;
    while ((pos = text.find(secret, pos)) != std::string::npos) {
        text.replace(pos, secret.size(), kMask);
        // Steps over the mask's three characters; searching them again would never end for a
        // secret such as "*".
        pos += 3;
    }
    return text;
}

} // namespace hostfw::db::Internal
