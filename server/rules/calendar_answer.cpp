#include "server/rules/calendar_answer.h"

#include "platform/data/packet_text.h"
#include "platform/db/connection.h"
#include "server/rules/access.h"
#include "server/rules/answer_cache.h"
#include "server/rules/calendar_methods.h"
#include "server/rules/trusted_answers.h"

#include <unordered_map>

namespace cmpserver::Internal {

namespace {

// {"fields":[...],"rows":[ of the calendar packet.
const std::string& packetHead()
{
    // Built on the first call and reused, since the field list is the same for every answer.
    static const std::string head = [] {
        hostfw::DataPacket empty;
        empty.fields = calendarFields();
        std::string text;
        hostfw::appendPacketJson(empty, text);
        return text.substr(0, text.size() - 2); // without the closing "]}"
    }();
    return head;
}

// The caller must have checked that from + count lies within t; there is no bounds test here. On
// false, value holds whatever was read before the bad character.
bool digits(std::string_view t, std::size_t from, std::size_t count, int& value)
{
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        value = value * 10 + (t[i] - '0');
    }
    return true;
}

// "YYYY-MM-DD" of a real day of the years 1 to 9999: written as it is stored, which is
// what parsing and writing it again would give.
bool canonicalDate(std::string_view t)
{
    int y = 0;
    int m = 0;
    int d = 0;
    // The length test comes first, so the fixed positions read after it exist. "2024-02-30" has
    // the right shape but fails valid(), and year 0000 stops at y >= 1.
    return t.size() == 10 && t[4] == '-' && t[7] == '-' && digits(t, 0, 4, y)
           && digits(t, 5, 2, m) && digits(t, 8, 2, d) && y >= 1
           && hostfw::Date(y, m, d).valid();
}

void appendColumn(const hostfw::FieldDef& def, const hostfw::db::RowText& row, int c,
                  std::string& out)
{
    if (row.isNull(c)) {
        out += "null";
        return;
    }
    const std::string_view t = row.text(c);
    // An empty text or one longer than the field's size does not take this shortcut; it falls
    // through to the general conversion below.
    if (def.type == hostfw::FieldType::String && !t.empty()
        && t.size() <= static_cast<std::size_t>(def.size)) {
        hostfw::appendJsonString(t, out);
        return;
    }
    if (def.type == hostfw::FieldType::Date && canonicalDate(t)) {
        out += '"';
        out += t;
        out += '"';
        return;
    }
    // Anything unusual takes the packet path's own conversion (and its errors).
    hostfw::appendFieldValue(def, hostfw::coerceToField(def, hostfw::Variant(std::string(t))),
                             out);
}

// The access row and then the year's rows, in one statement: one snapshot without a
// transaction around it, so the version that keys the answer is the rows' own. A day's row
// takes the access row's places 4 and 5 for its codes and adds its two dates.
const std::string& yearWithAccessSql()
{
    static const std::string sql =
        "SELECT 0 AS NRPARTE, " + branchAccessColumns()
        + ", NULL AS DTENTREGA, NULL AS DTANTPROXENT" + branchAccessFrom()
        + " UNION ALL SELECT 1, NULL, NULL, NULL, CDFILIAL, CDPERIENTR, NULL, NULL, NULL, NULL,"
          " DTENTREGA, DTANTPROXENT FROM CALECOMP"
          " WHERE CDFILIAL = :P_CDFILIAL AND CDPERIENTR = :P_CDPERIENTR"
          " AND DTENTREGA >= :P_DTINI AND DTENTREGA <= :P_DTFIM ORDER BY 1, 11";
    return sql;
}

BranchAccess readYearRows(CallContext& ctx, const std::string& branch, const std::string& peri,
                          int year, std::string& out)
{
    static const std::vector<hostfw::FieldDef> fields = calendarFields();
    static constexpr int columnOf[] = {4, 5, 10, 11}; // of each field in a day's row
    out += packetHead();
    bool none = true;
    std::optional<BranchAccess> access;
    ctx.db.scan(yearWithAccessSql(),
                calendarYearParams(branch, peri, year).set("P_CDOPERADOR", ctx.operatorCode),
                [&](const hostfw::db::RowText& row) {
                    if (!access) {
                        access = branchAccessOf(ctx, row, 1);
                        return;
                    }
                    out += none ? "[" : ",[";
                    none = false;
                    for (std::size_t c = 0; c < fields.size(); ++c) {
                        if (c > 0)
                            out += ',';
                        appendColumn(fields[c], row, columnOf[c], out);
                    }
                    out += ']';
                });
    out += "]}";
    return std::move(access.value());
}

// The rows alone, in the caller's read transaction (SQLite).
void appendYearRows(CallContext& ctx, const std::string& branch, const std::string& peri,
                    int year, std::string& out)
{
    static const std::vector<hostfw::FieldDef> fields = calendarFields();
    out += packetHead();
    bool first = true;
    ctx.db.scan(calendarYearSql, calendarYearParams(branch, peri, year),
                [&](const hostfw::db::RowText& row) {
                    out += first ? "[" : ",[";
                    first = false;
                    for (std::size_t c = 0; c < fields.size(); ++c) {
                        if (c > 0)
                            out += ',';
                        appendColumn(fields[c], row, static_cast<int>(c), out);
                    }
                    out += ']';
                });
    out += "]}";
}

std::string emptyPacket()
{
    return packetHead() + "]}";
}

// A connection's checked answers, all under one change mark: a new mark lets them all go.
struct KeptAnswers {
    struct Entry {
        std::optional<OperatorStanding> standing;
        std::string text;
    };
    // Per connection, beside the shared cache's own bound: a few screens' years.
    static constexpr std::size_t maxBytes = 256 * 1024;

    hostfw::db::ChangeMark mark;
    std::unordered_map<std::string, Entry> entries;
    std::size_t bytes = 0;

    void clear()
    {
        entries.clear();
        bytes = 0;
    }
    const Entry* find(const std::string& key, const hostfw::db::ChangeMark& now)
    {
        if (now != mark) {
            clear();
            return nullptr;
        }
        const auto found = entries.find(key);
        return found == entries.end() ? nullptr : &found->second;
    }
    void store(const std::string& key, const hostfw::db::ChangeMark& at,
               const std::optional<OperatorStanding>& standing, const std::string& text)
    {
        if (at != mark) {
            clear();
            mark = at;
        }
        const std::size_t cost = key.size() + text.size();
        if (cost > maxBytes || entries.contains(key))
            return; // one mark, one answer per key: what is there is the same
        if (bytes + cost > maxBytes)
            clear();
        entries.emplace(key, Entry{standing, text});
        bytes += cost;
    }
};

KeptAnswers& keptAnswersOf(hostfw::db::Connection& db)
{
    // The slot holds nothing else: only these answers are kept with a connection.
    if (!db.kept())
        db.kept() = std::make_shared<KeptAnswers>();
    return *static_cast<KeptAnswers*>(db.kept().get());
}

std::string keptKey(const std::string& operatorCode, const std::string& branch,
                    const std::string& peri, int year)
{
    return trustedCaleCompKey(operatorCode, branch, peri, year);
}

} // namespace

std::string trustedCaleCompKey(const std::string& operatorCode, const std::string& branch,
                               const std::string& peri, int year)
{
    return operatorCode + "\n" + branch + "\n" + peri + "\n" + std::to_string(year);
}

void getCaleCompText(CallContext& ctx, CallArgs& args, std::string& out)
{
    // No year: no rows and no message, before anything is read.
    const auto year = parseYear(args.text(2));
    if (!year) {
        out += emptyPacket();
        return;
    }
    const std::string branch = normalizeCode(args.text(0), 4, "filial");
    const std::string peri = normalizeCode(args.text(1), 2, "periodicidade");
    // Before the first statement: a notice of what it reads moves the stamp on.
    const auto stamp = ctx.trusted ? ctx.trusted->stamp(branch) : std::nullopt;
    const auto keep = [&](const BranchAccess& access, const std::string& text) {
        if (stamp)
            ctx.trusted->store(trustedCaleCompKey(ctx.operatorCode, branch, peri, *year),
                               branch, *stamp, access.standing, text);
    };
    AnswerCache* cache = ctx.answers && ctx.answers->enabled() ? ctx.answers : nullptr;
    const std::string key = "GetCaleComp\n" + branch + "\n" + peri + "\n" + std::to_string(*year);
    // A round trip saved is worth a statement of its own to a server; a file is read in the
    // caller's read transaction, the access row and then the rows.
    const bool oneStatement = runsWithoutTransaction(ctx.db.engine());
    if (cache || !oneStatement) {
        // In this read transaction: the mark of the snapshot the answer is read from.
        const auto mark = cache && !oneStatement ? ctx.db.changeMark() : std::nullopt;
        const auto leave = [&](const BranchAccess& access, const std::string& text) {
            if (mark)
                keptAnswersOf(ctx.db).store(keptKey(ctx.operatorCode, branch, peri, *year),
                                            *mark, access.standing, text);
        };
        // The access row alone, one statement: a kept answer of its version needs no more.
        const BranchAccess access = readBranchAccess(ctx, branch);
        requireAccess(ctx, access, branch, true);
        if (!access.branch) {
            out += emptyPacket();
            keep(access, emptyPacket());
            leave(access, emptyPacket());
            return;
        }
        // Without a version row no write has been counted yet: nothing to check against.
        if (cache && access.version) {
            if (const auto hit = cache->find(key, *access.version)) {
                out += *hit;
                keep(access, *hit);
                leave(access, *hit);
                return;
            }
        }
        if (!oneStatement) {
            std::string text;
            appendYearRows(ctx, branch, peri, *year, text);
            out += text;
            leave(access, text);
            if (cache && access.version)
                cache->store(key, *access.version, std::move(text));
            return;
        }
    }
    std::string text;
    const BranchAccess access = readYearRows(ctx, branch, peri, *year, text);
    requireAccess(ctx, access, branch, true);
    if (!access.branch) {
        out += emptyPacket();
        keep(access, emptyPacket());
        return;
    }
    out += text;
    keep(access, text);
    if (cache && access.version)
        cache->store(key, *access.version, std::move(text));
}

bool keptCaleCompText(CallContext& ctx, CallArgs& args, std::string& out)
{
    if (!ctx.answers || !ctx.answers->enabled() || !ctx.db.kept())
        return false;
    std::optional<int> year;
    std::string branch;
    std::string peri;
    try {
        year = parseYear(args.text(2));
        branch = normalizeCode(args.text(0), 4, "filial");
        peri = normalizeCode(args.text(1), 2, "periodicidade");
    } catch (const std::exception&) {
        return false; // the ordinary path says why, after judging the caller
    }
    if (!year)
        return false;
    const auto mark = ctx.db.changeMark();
    if (!mark)
        return false;
    const auto* kept = keptAnswersOf(ctx.db).find(
        keptKey(ctx.operatorCode, branch, peri, *year), *mark);
    if (!kept)
        return false;
    if (ctx.admission && ctx.admission->pending())
        ctx.admission->settle(kept->standing);
    out += kept->text;
    ctx.answers->countHit();
    return true;
}

bool runsWithoutTransaction(hostfw::db::Engine engine)
{
    return engine == hostfw::db::Engine::PostgreSQL;
}

} // namespace cmpserver::Internal
