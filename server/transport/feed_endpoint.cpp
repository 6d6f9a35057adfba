#include "server/transport/feed_endpoint.h"

#include "platform/core/date.h"
#include "platform/core/text.h"
#include "platform/db/connection_pool.h"
#include "platform/db/db_error.h"
#include "server/rules/access.h"
#include "server/transport/authenticator.h"
#include "server/transport/db_unavailable.h"
#include "server/transport/feed_keys.h"
#include "server/transport/operators.h"

#include <libical/ical.h>

#include <cctype>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

namespace cmpserver::Internal {

namespace {

using hostfw::Date;

struct FeedPath {
    std::string branch;
    std::string periodicity;
    bool ics = true;
};

bool codeText(const std::string& s, std::size_t maxLength)
{
    if (s.empty() || s.size() > maxLength)
        return false;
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
    return p;
}

class FeedError : public std::runtime_error {
public:
    FeedError(int httpStatus, const std::string& message, int retryAfterSeconds = 0)
        : std::runtime_error(message), status(httpStatus), retryAfter(retryAfterSeconds)
    {
    }
    int status;
    int retryAfter; // seconds, of a 429
};

std::map<std::string, std::string> parseQuery(const std::string& query)
{
    std::map<std::string, std::string> values;
    std::size_t at = 0;
    while (at <= query.size() && !query.empty()) {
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

int yearOf(const std::string& text)
{
    if (text.size() != 4)
        return 0;
    for (unsigned char c : text)
        if (!std::isdigit(c))
            return 0;
    return std::stoi(text);
}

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
    const auto a = from->second.size() == 10 ? Date::parseIso(from->second) : std::nullopt;
    const auto b = to->second.size() == 10 ? Date::parseIso(to->second) : std::nullopt;
    if (!a || !b || !a->valid() || !b->valid())
        throw FeedError(400, "Data inválida: use from=AAAA-MM-DD&to=AAAA-MM-DD.");
    if (*b < *a)
        throw FeedError(400, "A data final (to) é anterior à inicial (from).");
    if (b->serial() - a->serial() >= maxDays)
        throw FeedError(400, "Período longo demais: no máximo " + std::to_string(maxDays)
                                 + " dias por pedido.");
    return {*a, *b};
}

struct Delivery {
    Date day;
    std::string origin;  // IDORIGEM
    Date originDay;      // DTORIGEM, when there is one
};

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

icaltimetype icalDate(const Date& d)
{
    icaltimetype t = icaltime_null_date();
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    return t;
}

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
    icalproperty* name = icalproperty_new_x(
        ("Compras " + p.branch + "/" + p.periodicity + " - " + periodicityName).c_str());
    icalproperty_set_x_name(name, "X-WR-CALNAME");
    icalcomponent_add_property(cal.get(), name);
    const icaltimetype stamp =
        icaltime_from_timet_with_zone(std::time(nullptr), 0, icaltimezone_get_utc_timezone());
    for (const Delivery& d : days) {
        icalcomponent* ev = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        const std::string compact = d.day.iso().substr(0, 4) + d.day.iso().substr(5, 2)
                                    + d.day.iso().substr(8, 2);
        icalcomponent_add_property(
            ev, icalproperty_new_uid((p.branch + "-" + p.periodicity + "-" + compact + "@" + host)
                                         .c_str()));
        icalcomponent_add_property(ev, icalproperty_new_dtstamp(stamp));
        icalcomponent_add_property(ev, icalproperty_new_dtstart(icalDate(d.day)));
        icalcomponent_add_property(ev, icalproperty_new_dtend(icalDate(d.day.addDays(1))));
        icalcomponent_add_property(ev, icalproperty_new_summary(periodicityName.c_str()));
        std::string description = std::string("Origem: ") + originName(d.origin) + " ("
                                  + d.origin + ")";
        if (d.originDay.valid())
            description += "\nData de origem: " + brDate(d.originDay);
        icalcomponent_add_property(ev, icalproperty_new_description(description.c_str()));
        icalcomponent_add_property(ev, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
        icalcomponent_add_component(cal.get(), ev);
    }
    char* text = icalcomponent_as_ical_string_r(cal.get());
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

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
    std::string out = "DTENTREGA,CDFILIAL,CDPERIENTR,NMPERIENTR,IDORIGEM,DTORIGEM\r\n";
    for (const Delivery& d : days)
        out += d.day.iso() + "," + p.branch + "," + p.periodicity + ","
               + csvField(periodicityName) + "," + csvField(d.origin) + ","
               + (d.originDay.valid() ? d.originDay.iso() : "") + "\r\n";
    return out;
}

Response feed(hostfw::db::ConnectionPool& pool, Authenticator& auth,
              const FeedSettings& settings, const Request& req, RequestLog& log)
{
    const auto path = parsePath(req.path);
    if (!path)
        throw FeedError(404, "Recurso não encontrado.");
    const auto query = parseQuery(req.query);
    const auto key = query.find("key");
    if (key == query.end() || key->second.empty())
        throw FeedError(401, "Informe a chave do calendário (key).");
    // Wrong keys from one address are slowed like its failed sign-ins.
    if (const int wait = auth.feedKeyRetryAfter(req.peer); wait > 0)
        throw FeedError(429, Authenticator::tooManyTriesText(wait), wait);
    // A read: it runs once more on a new connection when the link is lost under it.
    std::string periodicityName;
    std::vector<Delivery> days;
    pool.read([&](hostfw::db::Connection& db) {
        days.clear();
        const auto operatorCode = feedKeyOperator(db, key->second);
        if (!operatorCode)
            auth.feedKeyFailed(req.peer);
        const auto op = operatorCode ? findOperator(db, *operatorCode) : std::nullopt;
        if (!op || !op->active)
            throw FeedError(401, "Chave de calendário inválida ou revogada.");
        log.operatorCode = op->code;
        const auto [from, to] = rangeOf(query, settings.maxDays);

        CallContext ctx{db, op->code, std::nullopt};
        if (!findBranch(db, path->branch))
            throw FeedError(404, "Filial " + path->branch + " não cadastrada.");
        if (!operatorMayUse(ctx, path->branch))
            throw FeedError(403, "Operador " + op->code + " sem acesso à filial " + path->branch
                                     + ".");
        const auto per =
            db.select("SELECT NMPERIENTR FROM PERIENTR WHERE CDPERIENTR = :P_CDPERIENTR",
                      hostfw::db::Params().set("P_CDPERIENTR", path->periodicity));
        if (per.rows.empty())
            throw FeedError(404, "Periodicidade " + path->periodicity + " não cadastrada.");
        periodicityName = per.rows.front().at(0).toText();

        const auto rows = db.select(
            "SELECT DTENTREGA, IDORIGEM, DTORIGEM FROM CALECOMP WHERE CDFILIAL = :P_CDFILIAL "
            "AND CDPERIENTR = :P_CDPERIENTR AND DTENTREGA BETWEEN :P_INI AND :P_FIM "
            "ORDER BY DTENTREGA",
            hostfw::db::Params()
                .set("P_CDFILIAL", path->branch)
                .set("P_CDPERIENTR", path->periodicity)
                .set("P_INI", from)
                .set("P_FIM", to));
        for (const auto& r : rows.rows)
            days.push_back({r.at(0).toDate(), r.at(1).toText(),
                            r.at(2).isNull() ? Date() : r.at(2).toDate()});
    });

    Response res;
    res.status = 200;
    res.headers.emplace_back("Content-Type", path->ics ? "text/calendar; charset=utf-8"
                                                       : "text/csv; charset=utf-8");
    // The URL holds a key: no shared cache keeps the answer.
    res.headers.emplace_back("Cache-Control", "private, no-store");
    res.body = path->ics ? icsText(*path, periodicityName, days, settings.hostName)
                         : csvText(*path, periodicityName, days);
    return res;
}

} // namespace

bool isFeedRequest(const Request& req)
{
    return req.method == "GET" && req.path.rfind("/feed/", 0) == 0;
}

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
        if (text.empty())
            throw;
        Response res;
        log.outcome = std::string("db-") + hostfw::db::errorKindName(hostfw::db::errorKind(e));
        log.problem = e.what();
        if (mendsByItself(e))
            res.headers.emplace_back("Retry-After", "1");
        answerError(res, 503, text);
        return res;
    }
}

} // namespace cmpserver::Internal
