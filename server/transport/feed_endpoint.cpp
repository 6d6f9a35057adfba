/*
 * Answers a calendar feed request with the delivery days of one branch and periodicity, as
 * iCalendar or CSV. feed parses the path and query, checks the key, and loads the days with their
 * change times and order deadlines in one database read. It then renders the body, derives the
 * entity tag from it and decides between 200 and 304. Helpers refuse a request by throwing
 * FeedError, which handleFeed turns into the error answer; database outages become a 503 there,
 * and other faults go on to the caller.
 */
#include "server/transport/feed_endpoint.h"

#include "platform/core/date.h"
#include "platform/core/text.h"
#include "platform/db/connection_pool.h"
#include "platform/db/db_error.h"
#include "server/rules/access.h"
#include "server/rules/order_deadlines.h"
#include "server/rules/text_hash.h"
#include "server/transport/authenticator.h"
#include "server/transport/db_unavailable.h"
#include "server/transport/feed_keys.h"
#include "server/transport/operators.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

namespace cmpserver::Internal {

namespace {

using hostfw::Date;

// parsePath fills everything except `deadlines`, which feed sets from the query once the key has
// been accepted. The codes are already padded, to 4 and 2 characters.
struct FeedPath {
    std::string branch;
    std::string periodicity;
    bool ics = true;
    bool deadlines = false; // deadlines=1: an event of its own for each order deadline
};

bool codeText(const std::string& s, std::size_t maxLength)
{
    if (s.empty() || s.size() > maxLength)
        return false;
    // The loop takes unsigned char because std::isalnum is undefined for negative values, which
    // bytes above 127 would be in a signed char.
    for (unsigned char c : s)
        if (!std::isalnum(c))
            return false;
    return true;
}

// "/feed/0001/01.ics": nothing else, so no path trick reaches further.
std::optional<FeedPath> parsePath(const std::string& path)
{
    static const std::string prefix = "/feed/";
    if (path.rfind(prefix, 0) != 0)
        return std::nullopt;
    const std::string rest = path.substr(prefix.size());
    // The first slash and the last dot cut the name: "0001/01.ics" gives "0001", "01" and "ics". A
    // further slash or dot lands inside one of the codes, where codeText refuses it.
    const auto slash = rest.find('/');
    const auto dot = rest.rfind('.');
    if (slash == std::string::npos || dot == std::string::npos || dot < slash)
        return std::nullopt;
    FeedPath p;
    p.branch = rest.substr(0, slash);
    p.periodicity = rest.substr(slash + 1, dot - slash - 1);
    const std::string ext = rest.substr(dot + 1);
    if (ext != "ics" && ext != "csv")
        return std::nullopt;
    p.ics = ext == "ics";
    if (!codeText(p.branch, 4) || !codeText(p.periodicity, 2))
        return std::nullopt;
    // As the methods take codes: "1" is branch "0001", periodicity "01".
    p.branch = hostfw::Ajusta(p.branch, 4);
    p.periodicity = hostfw::Ajusta(p.periodicity, 2);
    return p;
}

// An error answer in the form of an exception, so that helpers and the database callback can end
// the request from any depth. The message is the text the client receives. It derives from
// std::runtime_error, so handleFeed has to catch it ahead of std::exception.
class FeedError : public std::runtime_error {
public:
    FeedError(int httpStatus, const std::string& message, int retryAfterSeconds = 0)
        : std::runtime_error(message), status(httpStatus), retryAfter(retryAfterSeconds)
    {
    }
    int status;
    int retryAfter; // seconds, of a 429
};

// Splits the query into decoded names and values. A repeated name is refused rather than letting
// one of two keys or dates win silently; a name without '=' gets an empty value.
std::map<std::string, std::string> parseQuery(const std::string& query)
{
    std::map<std::string, std::string> values;
    std::size_t at = 0;
    while (at <= query.size() && !query.empty()) {
        // Without a further '&' the pair runs to the end, and `at` then passes the size and ends
        // the loop. Cutting happens before decoding, so an encoded '&' or '=' stays part of its
        // value.
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        at = end + 1;
        if (pair.empty())
            continue;
        const auto eq = pair.find('=');
        const auto name = hostfw::percentDecoded(pair.substr(0, eq), true);
        const auto value =
            hostfw::percentDecoded(eq == std::string::npos ? "" : pair.substr(eq + 1), true);
        if (!name || !value)
            throw FeedError(400, "Parâmetro malformado na URL do calendário.");
        if (!values.emplace(*name, *value).second)
            throw FeedError(400, "Parâmetro repetido na URL do calendário: " + *name + ".");
    }
    return values;
}

// Gives 0 for anything that is not four digits, which the caller refuses along with "0000". The
// fixed length also keeps std::stoi from overflowing.
int yearOf(const std::string& text)
{
    if (text.size() != 4)
        return 0;
    for (unsigned char c : text)
        if (!std::isdigit(c))
            return 0;
    return std::stoi(text);
}

// Both ends of the range are included. A whole year is accepted whatever maxDays is; the limit
// applies to from and to.
std::pair<Date, Date> rangeOf(const std::map<std::string, std::string>& q, int maxDays)
{
    const auto year = q.find("year");
    const auto from = q.find("from");
    const auto to = q.find("to");
    if (year != q.end()) {
        if (from != q.end() || to != q.end())
            throw FeedError(400, "Informe year ou from e to, não os dois.");
        const int y = yearOf(year->second);
        if (y < 1)
            throw FeedError(400, "Ano inválido: use year=AAAA.");
        return {Date(y, 1, 1), Date(y, 12, 31)};
    }
    if (from == q.end() || to == q.end())
        throw FeedError(400, "Informe o período: year=AAAA ou from=AAAA-MM-DD&to=AAAA-MM-DD.");
    // The length is checked first so that only the full AAAA-MM-DD form gets as far as parseIso.
    const auto a = from->second.size() == 10 ? Date::parseIso(from->second) : std::nullopt;
    const auto b = to->second.size() == 10 ? Date::parseIso(to->second) : std::nullopt;
    if (!a || !b || !a->valid() || !b->valid())
        throw FeedError(400, "Data inválida: use from=AAAA-MM-DD&to=AAAA-MM-DD.");
    if (*b < *a)
        throw FeedError(400, "A data final (to) é anterior à inicial (from).");
    // The difference is one less than the number of days, hence >=: 1 to 31 January differ by 30,
    // which a limit of 31 accepts and a limit of 30 refuses.
    if (b->serial() - a->serial() >= maxDays)
        throw FeedError(400, "Período longo demais: no máximo " + std::to_string(maxDays)
                                 + " dias por pedido.");
    return {*a, *b};
}

// One delivery day with what both formats print about it. An invalid Date stands for "none" in
// originDay and deadline, so test valid() before printing either.
struct Delivery {
    Date day;
    std::string origin;  // IDORIGEM
    Date originDay;      // DTORIGEM, when there is one
    std::time_t changed = 0; // the day's last change, UTC; 0 when nothing tells it
    Date deadline;       // the order deadline, when the periodicity has a lead time
    bool overdue = false;
};

// "deadlines=1" asks for the deadline events (and columns); "0" or nothing for none.
bool deadlinesAsked(const std::map<std::string, std::string>& q)
{
    const auto it = q.find("deadlines");
    if (it == q.end() || it->second == "0")
        return false;
    if (it->second == "1")
        return true;
    // A value such as "true" is refused, so that the client does not take a feed without deadlines
    // for one that has none.
    throw FeedError(400, "Valor inválido para deadlines: use deadlines=1 ou deadlines=0.");
}

// "2027-01-05T12:30:00Z", as the history keeps its times.
std::optional<std::time_t> utcStamp(const std::string& text)
{
    std::tm tm{};
    // strptime stops where the format ends, so *end must be the terminator or the text has
    // something left over. The Z is matched as a plain letter; it is timegm that reads the fields
    // as UTC.
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    if (!end || *end != '\0')
        return std::nullopt;
    return timegm(&tm);
}

// DTULTALT: the server's local time, without a zone.
std::time_t localStamp(const hostfw::DateTime& at)
{
    std::tm tm{};
    tm.tm_year = at.date.year() - 1900;
    tm.tm_mon = at.date.month() - 1;
    tm.tm_mday = at.date.day();
    // The whole time of day goes in as seconds, beyond the usual 0 to 59, and mktime normalises
    // it: 45000000 ms become 45000 s, which is 12:30:00.
    tm.tm_sec = at.msecs / 1000;
    // A negative value lets mktime work out whether daylight saving time applied on that day.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// HTTP dates are English whatever the locale: written and read here, not by strftime.
constexpr const char* monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Example: 784111777 gives "Sun, 06 Nov 1994 08:49:37 GMT". gmtime_r fills the local struct, so
// requests on different threads share no buffer.
std::string httpDate(std::time_t t)
{
    static constexpr const char* dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", dayNames[tm.tm_wday],
                  tm.tm_mday, monthNames[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

// The three forms RFC 9110 has a recipient accept: "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994".
std::optional<std::time_t> parseHttpDate(const std::string& text)
{
    char month[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
    const char* s = text.c_str();
    const auto comma = text.find(',');
    bool read = false;
    if (comma != std::string::npos) {
        const char* rest = s + comma + 1;
        // sscanf's count covers neither the literal GMT nor %n, so six fields alone do not prove a
        // full match. `used` stays 0 unless GMT was reached, and rest[used] then shows whether
        // text follows it.
        read = std::sscanf(rest, " %2d %3[A-Za-z] %4d %2d:%2d:%2d GMT%n", &day, month, &year,
                           &hour, &minute, &second, &used) == 6
               && rest[used] == '\0';
        if (!read) {
            // Cleared so that a position left by the first attempt cannot pass for one of this
            // attempt.
            used = 0;
            read = std::sscanf(rest, " %2d-%3[A-Za-z]-%2d %2d:%2d:%2d GMT%n", &day, month, &year,
                               &hour, &minute, &second, &used) == 6
                   && rest[used] == '\0';
            // Two-digit years: the nearest century that is not in the future, as RFC 9110 says.
            if (read)
                year += year < 70 ? 2000 : 1900;
        }
    } else {
        char weekday[4] = {};
        // The form without a comma has the weekday first and the year last, hence seven fields.
        // The weekday is read to get past it and is not checked against the date.
        read = std::sscanf(s, "%3[A-Za-z] %3[A-Za-z] %2d %2d:%2d:%2d %4d%n", weekday, month, &day,
                           &hour, &minute, &second, &year, &used) == 7
               && s[used] == '\0';
    }
    if (!read)
        return std::nullopt;
    int mon = -1;
    for (int i = 0; i < 12; ++i)
        if (std::string_view(month) == monthNames[i])
            mon = i;
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (mon < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

// RFC 5545 TEXT: backslash, semicolon, comma and line breaks escaped.
std::string icsEscaped(const std::string& text)
{
    // Any kind of line break, "\r\n" included, becomes one backslash and n. "A, B;C" becomes "A\,
    // B\;C".
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' || c == ';' || c == ',')
            out += {'\\', c};
        else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // the \n that follows is the break
        else if (c == '\n' || c == '\r')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// A content line folded at 75 octets, never inside a UTF-8 character.
std::string icsLine(const std::string& line)
{
    std::string out;
    std::size_t width = 0;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t len = 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are gathered with its
        // first byte and moved as one unit.
        while (i + len < line.size() && (static_cast<unsigned char>(line[i + len]) & 0xC0) == 0x80)
            ++len;
        // The space that opens a continuation line counts towards its 75 octets, leaving room for
        // 74. A line of 100 ASCII characters becomes one of 75 and one of a space plus 25.
        if (width + len > 75) {
            out += "\r\n ";
            width = 1;
        }
        out.append(line, i, len);
        width += len;
        i += len;
    }
    return out + "\r\n";
}

// An unknown code gives "?"; the event description prints the raw code beside it, so nothing is
// lost.
const char* originName(const std::string& code)
{
    if (code == "M")
        return "Manual";
    if (code == "C")
        return "Calculado";
    if (code == "E")
        return "Exportado";
    return "?";
}

std::string brDate(const Date& d)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day(), d.month(), d.year());
    return buf;
}

// "Pedido até 28/12/2027", marked when it has passed.
std::string deadlineText(const Delivery& d)
{
    return "Pedido até " + brDate(d.deadline) + (d.overdue ? " (vencido)" : "");
}

// "2027-01-05" becomes "20270105". The result is part of the event UIDs, so a change of form would
// make subscribed calendars see new events.
std::string compactDay(const Date& d)
{
    return d.iso().substr(0, 4) + d.iso().substr(5, 2) + d.iso().substr(8, 2);
}

// The zero says this is a moment and not a bare date; with the UTC zone libical writes it with a
// trailing Z.
icaltimetype icalStamp(std::time_t t)
{
    return icaltime_from_timet_with_zone(t, 0, icaltimezone_get_utc_timezone());
}

// Starting from the null date keeps its date-only mark, so the value has no time of day and the
// event lasts the whole day.
icaltimetype icalDate(const Date& d)
{
    icaltimetype t = icaltime_null_date();
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    return t;
}

// Builds the calendar through libical, then adds its display name to the finished text. `cal` owns
// the whole tree: properties and events pass to their parent when added, so the raw event pointers
// must not be freed here.
std::string icsText(const FeedPath& p, const std::string& periodicityName,
                    const std::vector<Delivery>& days, const std::string& host)
{
    using Component = std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)>;
    Component cal(icalcomponent_new(ICAL_VCALENDAR_COMPONENT), &icalcomponent_free);
    icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal.get(),
                               icalproperty_new_prodid("-//cmp01100//Calendario de Compras//PT"));
    icalcomponent_add_property(cal.get(), icalproperty_new_calscale("GREGORIAN"));
    icalcomponent_add_property(cal.get(), icalproperty_new_method(ICAL_METHOD_PUBLISH));
    for (const Delivery& d : days) {
        icalcomponent* ev = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        const std::string compact = compactDay(d.day);
        // The UID depends on the branch, periodicity, day and host alone, as in
        // "0001-01-20270105@host". A later fetch therefore updates the same event in the client
        // instead of adding a second one.
        icalcomponent_add_property(
            ev, icalproperty_new_uid((p.branch + "-" + p.periodicity + "-" + compact + "@" + host)
                                         .c_str()));
        // The day's own last change: the same on every fetch until the day changes.
        icalcomponent_add_property(ev, icalproperty_new_dtstamp(icalStamp(d.changed)));
        icalcomponent_add_property(ev, icalproperty_new_dtstart(icalDate(d.day)));
        // DTEND is exclusive: a delivery on 5 January ends on the 6th.
        icalcomponent_add_property(ev, icalproperty_new_dtend(icalDate(d.day.addDays(1))));
        icalcomponent_add_property(ev, icalproperty_new_summary(periodicityName.c_str()));
        std::string description = std::string("Origem: ") + originName(d.origin) + " ("
                                  + d.origin + ")";
        if (d.originDay.valid())
            description += "\nData de origem: " + brDate(d.originDay);
        if (d.deadline.valid())
            description += "\n" + deadlineText(d);
        icalcomponent_add_property(ev, icalproperty_new_description(description.c_str()));
        // Transparent events do not mark the day as busy.
        icalcomponent_add_property(ev, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
        icalcomponent_add_component(cal.get(), ev);
        // The delivery event is already in the calendar at this point; what follows adds the
        // deadline event, if asked for and known.
        if (!p.deadlines || !d.deadline.valid())
            continue;
        // The deadline as an all-day event of its own, named after its delivery.
        icalcomponent* order = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        // The suffix keeps this UID apart from the delivery's. It is built on the delivery day,
        // not the deadline, so a moved deadline updates its event and two deliveries with the same
        // deadline do not collide.
        icalcomponent_add_property(
            order, icalproperty_new_uid((p.branch + "-" + p.periodicity + "-" + compact
                                         + "-pedido@" + host)
                                            .c_str()));
        icalcomponent_add_property(order, icalproperty_new_dtstamp(icalStamp(d.changed)));
        icalcomponent_add_property(order, icalproperty_new_dtstart(icalDate(d.deadline)));
        icalcomponent_add_property(order,
                                   icalproperty_new_dtend(icalDate(d.deadline.addDays(1))));
        icalcomponent_add_property(
            order, icalproperty_new_summary((deadlineText(d) + " - " + periodicityName).c_str()));
        icalcomponent_add_property(
            order, icalproperty_new_description(("Entrega em " + brDate(d.day)).c_str()));
        icalcomponent_add_property(order, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
        icalcomponent_add_component(cal.get(), order);
    }
    // The _r variant returns memory that belongs to the caller, hence the free below. A null
    // result gives an empty body.
    char* text = icalcomponent_as_ical_string_r(cal.get());
    std::string out = text ? text : "";
    std::free(text);
    // libical leaves commas and semicolons of an X- property's value as they are: the name is
    // written here, escaped as SUMMARY and DESCRIPTION are (RFC 5545 TEXT).
    const std::string after = "METHOD:PUBLISH\r\n";
    // A component's properties are written before its events, so the first match is the calendar's
    // own METHOD line and the name lands in the header. Without a match the name is left out.
    const auto at = out.find(after);
    if (at != std::string::npos)
        out.insert(at + after.size(),
                   icsLine("X-WR-CALNAME:"
                           + icsEscaped("Compras " + p.branch + "/" + p.periodicity + " - "
                                        + periodicityName)));
    return out;
}

// Quotes a field only when it holds a comma, quote or line break, doubling the quotes inside: A
// "B" becomes "A ""B""".
std::string csvField(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string q = "\"";
    for (char c : s)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + '"';
}

// RFC 4180 for programs: commas, ISO dates, CRLF, a header of the column names.
std::string csvText(const FeedPath& p, const std::string& periodicityName,
                    const std::vector<Delivery>& days)
{
    std::string out = "DTENTREGA,CDFILIAL,CDPERIENTR,NMPERIENTR,IDORIGEM,DTORIGEM";
    // The two extra columns depend on p.deadlines here and in the rows below; both must follow the
    // same condition or header and rows stop lining up.
    out += p.deadlines ? ",DTPEDIDO,IDVENCIDO\r\n" : "\r\n";
    for (const Delivery& d : days) {
        // The branch and periodicity are written without csvField because parsePath let only
        // letters and digits through.
        out += d.day.iso() + "," + p.branch + "," + p.periodicity + ","
               + csvField(periodicityName) + "," + csvField(d.origin) + ","
               + (d.originDay.valid() ? d.originDay.iso() : "");
        // A day without a deadline still gets its two fields, empty, so that each row has eight.
        if (p.deadlines)
            out += d.deadline.valid() ? "," + d.deadline.iso() + (d.overdue ? ",S" : ",N") : ",,";
        out += "\r\n";
    }
    return out;
}

// RFC 9110 13.1: If-None-Match, compared weakly, decides when given; If-Modified-Since only
// without it.
bool notModified(const Request& req, const std::string& etag, std::time_t modified)
{
    if (!req.ifNoneMatch.empty()) {
        std::size_t at = 0;
        // Tags are compared with their quotes on, as `etag` carries them. Cutting at commas works
        // because the tags issued here are hexadecimal and hold none.
        while (at < req.ifNoneMatch.size()) {
            const std::size_t end = std::min(req.ifNoneMatch.find(',', at), req.ifNoneMatch.size());
            std::string tag = hostfw::trim(req.ifNoneMatch.substr(at, end - at));
            at = end + 1;
            if (tag == "*")
                return true;
            if (tag.rfind("W/", 0) == 0)
                tag.erase(0, 2);
            if (tag == etag)
                return true;
        }
        // No tag matched, so the answer has changed for this client; the date is not consulted
        // even if it would say otherwise.
        return false;
    }
    // A `modified` of zero means that no date can vouch for the answer, so it is sent in full.
    if (req.ifModifiedSince.empty() || modified <= 0)
        return false;
    const auto since = parseHttpDate(req.ifModifiedSince);
    // Equal times count as unchanged, since the client sends back the Last-Modified it was given.
    // An unreadable date leads to the full answer.
    return since && modified <= *since;
}

// Runs the checks from cheap to costly: path, presence of a key and throttling come before a
// connection is used. Key, operator, range, branch and access follow inside the read, and the
// answer is built after it ends.
Response feed(hostfw::db::ConnectionPool& pool, Authenticator& auth,
              const FeedSettings& settings, const Request& req, RequestLog& log)
{
    auto path = parsePath(req.path);
    if (!path)
        throw FeedError(404, "Recurso não encontrado.");
    const auto query = parseQuery(req.query);
    const auto key = query.find("key");
    // A missing key is refused here and never reaches feedKeyFailed, so it does not count as a
    // wrong try.
    if (key == query.end() || key->second.empty())
        throw FeedError(401, "Informe a chave do calendário (key).");
    // Wrong keys from one address are slowed like its failed sign-ins.
    if (const int wait = auth.feedKeyRetryAfter(req.peer); wait > 0)
        throw FeedError(429, Authenticator::tooManyTriesText(wait), wait);
    // A read: it runs once more on a new connection when the link is lost under it.
    std::string periodicityName;
    std::vector<Delivery> days;
    std::time_t seriesChanged = 0; // the series' latest change batch; 0 without one
    Date from;
    Date to;
    pool.read([&](hostfw::db::Connection& db) {
        // The callback may run twice and appends to `days`; without this reset a second run would
        // list the days of the first again.
        days.clear();
        seriesChanged = 0;
        const auto operatorCode = feedKeyOperator(db, key->second);
        if (!operatorCode)
            auth.feedKeyFailed(req.peer);
        // An unknown key, a missing operator and an inactive one get the same 401, but only the
        // unknown key is counted against the address.
        const auto op = operatorCode ? findOperator(db, *operatorCode) : std::nullopt;
        if (!op || !op->active)
            throw FeedError(401, "Chave de calendário inválida ou revogada.");
        // Set as soon as the operator is known, so that refusals further down are logged with the
        // code too.
        log.operatorCode = op->code;
        // Range and deadlines are judged after the key, so a wrong key gets its 401 even when the
        // dates are also wrong.
        std::tie(from, to) = rangeOf(query, settings.maxDays);
        path->deadlines = deadlinesAsked(query);

        CallContext ctx{db, op->code, std::nullopt};
        const auto branch = findBranch(db, path->branch);
        if (!branch)
            throw FeedError(404, "Filial " + path->branch + " não cadastrada.");
        if (!operatorMayUse(ctx, path->branch))
            throw FeedError(403, "Operador " + op->code + " sem acesso à filial " + path->branch
                                     + ".");
        const auto per = db.select(
            "SELECT NMPERIENTR, QTDIASANTEC FROM PERIENTR WHERE CDPERIENTR = :P_CDPERIENTR",
                      hostfw::db::Params().set("P_CDPERIENTR", path->periodicity));
        if (per.rows.empty())
            throw FeedError(404, "Periodicidade " + path->periodicity + " não cadastrada.");
        periodicityName = per.rows.front().at(0).toText();
        const int leadDays = static_cast<int>(per.rows.front().at(1).toInteger());

        const auto series = hostfw::db::Params()
                                .set("P_CDFILIAL", path->branch)
                                .set("P_CDPERIENTR", path->periodicity);
        // The series' version: its latest batch of the history, read through its index.
        const auto latest = db.select(
            "SELECT H.DTHRALTER FROM CALEHISTSERIE S JOIN CALEHIST H ON H.NRLOTE = S.NRLOTE"
            " WHERE S.CDFILIAL = :P_CDFILIAL AND S.CDPERIENTR = :P_CDPERIENTR"
            " ORDER BY S.NRLOTE DESC LIMIT 1",
            series);
        // This also covers changes that leave no row to carry a stamp, such as a day removed from
        // the series. A time that cannot be read counts as none.
        if (!latest.rows.empty())
            seriesChanged = utcStamp(latest.rows.front().at(0).toText()).value_or(0);
        // Each day's last change: the latest batch that changed it, or, where the history
        // holds none (pruned, or rows that came in with the database), the row's own stamp.
        auto range = series;
        // `range` is a copy, so the dates are added without touching the parameters of the series.
        range.set("P_INI", from).set("P_FIM", to);
        // The inner query gives null for a day without history. The order by day keeps the body,
        // and with it the tag, the same from one fetch to the next.
        const auto rows = db.select(
            "SELECT C.DTENTREGA, C.IDORIGEM, C.DTORIGEM, C.DTULTALT,"
            " (SELECT H.DTHRALTER FROM CALEHISTDIA D JOIN CALEHIST H ON H.NRLOTE = D.NRLOTE"
            " WHERE D.CDFILIAL = C.CDFILIAL AND D.CDPERIENTR = C.CDPERIENTR"
            " AND D.DTENTREGA = C.DTENTREGA ORDER BY D.NRLOTE DESC LIMIT 1) AS DTHRALTER"
            " FROM CALECOMP C WHERE C.CDFILIAL = :P_CDFILIAL AND C.CDPERIENTR = :P_CDPERIENTR"
            " AND C.DTENTREGA BETWEEN :P_INI AND :P_FIM ORDER BY C.DTENTREGA",
            range);
        for (const auto& r : rows.rows) {
            Delivery d;
            d.day = r.at(0).toDate();
            d.origin = r.at(1).toText();
            d.originDay = r.at(2).isNull() ? Date() : r.at(2).toDate();
            if (!r.at(4).isEmpty())
                d.changed = utcStamp(r.at(4).toText()).value_or(0);
            // Used also when the history's time could not be read. mktime reports failure as -1,
            // which the max turns into 0, the mark for "unknown".
            if (d.changed == 0 && !r.at(3).isEmpty())
                d.changed = std::max<std::time_t>(localStamp(r.at(3).toDateTime()), 0);
            days.push_back(std::move(d));
        }
        std::vector<DeadlineAsked> asked;
        // One entry per day, in the same order: the results are matched back to `days` by index
        // below.
        for (const Delivery& d : days)
            asked.push_back({d.day, leadDays});
        const auto deadlines = orderDeadlines(db, path->branch, asked, branch->processingDate,
                                              Date::today());
        for (std::size_t i = 0; i < days.size(); ++i) {
            days[i].deadline = deadlines[i].deadline;
            days[i].overdue = deadlines[i].overdue;
        }
    });

    // The body is built even when the answer turns out to be a 304, because the tag is a hash over
    // it.
    std::string body = path->ics ? icsText(*path, periodicityName, days, settings.hostName)
                                 : csvText(*path, periodicityName, days);
    // The tag names this answer exactly: the format, the range asked and what it holds. It
    // changes with every change to the series' days in the range (and with its name), never
    // with another series', and is never given again to other contents after a prune.
    const std::string etag =
        "\"" + blake2bHex((path->ics ? "ics " : "csv ") + from.iso() + " " + to.iso() + "\n"
                          + body)
                    .substr(0, 32)
        + "\"";
    // Starts from the series and takes the latest of the days too, since a day dated by its own
    // row can be newer than the last batch.
    std::time_t modified = seriesChanged;
    for (const Delivery& d : days)
        modified = std::max(modified, d.changed);
    // Deadlines change with holidays, the lead time and the passing days, which no stamp of
    // the series tells: such an answer is judged by its tag alone.
    if (std::any_of(days.begin(), days.end(), [](const Delivery& d) { return d.deadline.valid(); }))
        modified = 0;

    Response res;
    res.headers.emplace_back("ETag", etag);
    if (modified > 0)
        res.headers.emplace_back("Last-Modified", httpDate(modified));
    // The URL holds a key: no shared cache keeps the answer. A calendar program may keep it,
    // and asks with its tag before each use.
    res.headers.emplace_back("Cache-Control", "private, no-cache");
    // The tag, date and cache rule are set before this test, so a 304 carries them as a 200 does;
    // the content type goes with the body alone.
    if (notModified(req, etag, modified)) {
        res.status = 304;
        return res;
    }
    res.status = 200;
    res.headers.emplace_back("Content-Type", path->ics ? "text/calendar; charset=utf-8"
                                                       : "text/csv; charset=utf-8");
    res.body = std::move(body);
    return res;
}

} // namespace

// Maps what feed throws to an answer and to the log. A 401 and a 429 set the outcome; other
// refusals leave `log.outcome` as it was.
Response handleFeed(hostfw::db::ConnectionPool& pool, Authenticator& auth,
                    const FeedSettings& settings, const Request& req, RequestLog& log)
{
    try {
        return feed(pool, auth, settings, req, log);
    } catch (const FeedError& e) {
        Response res;
        if (e.status == 401)
            log.outcome = "refused";
        if (e.status == 429) {
            log.outcome = "throttled";
            res.headers.emplace_back("Retry-After", std::to_string(e.retryAfter));
        }
        answerError(res, e.status, e.what());
        return res;
    } catch (const std::exception& e) {
        const std::string text = unavailableText(e);
        // An empty text means the fault is not an unavailable database. The bare throw passes the
        // original exception on with its type intact.
        if (text.empty())
            throw;
        Response res;
        // Must come before the outcome, which is composed from it.
        log.dbError = hostfw::db::errorKindName(hostfw::db::errorKind(e));
        log.outcome = std::string("db-") + log.dbError;
        // The exception's own words go to the log; the client gets `text`.
        log.problem = e.what();
        // For a fault expected to clear without help, the client is told to try again after one
        // second.
        if (mendsByItself(e))
            res.headers.emplace_back("Retry-After", "1");
        answerError(res, 503, text);
        return res;
    }
}

} // namespace cmpserver::Internal
