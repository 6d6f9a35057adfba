#include "server/rules/calendar_answer.h"

#include "platform/data/packet_text.h"
#include "platform/db/connection.h"
#include "server/rules/access.h"
#include "server/rules/answer_cache.h"
#include "server/rules/calendar_methods.h"

namespace cmpserver::Internal {

namespace {

// {"fields":[...],"rows":[ of the calendar packet.
const std::string& packetHead()
{
    static const std::string head = [] {
        hostfw::DataPacket empty;
        empty.fields = calendarFields();
        std::string text;
        hostfw::appendPacketJson(empty, text);
        return text.substr(0, text.size() - 2); // without the closing "]}"
    }();
    return head;
}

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

} // namespace

void getCaleCompText(CallContext& ctx, CallArgs& args, std::string& out)
{
    // No year: no rows and no message, before anything is read.
    const auto year = parseYear(args.text(2));
    if (!year) {
        out += packetHead();
        out += "]}";
        return;
    }
    const std::string branch = normalizeCode(args.text(0), 4, "filial");
    const std::string peri = normalizeCode(args.text(1), 2, "periodicidade");
    const BranchAccess access = readBranchAccess(ctx, branch);
    requireAccess(ctx, access, branch, true);
    if (!access.branch) {
        out += packetHead();
        out += "]}";
        return;
    }
    // Without a version row no write has been counted yet: nothing to check against.
    AnswerCache* cache = ctx.answers && ctx.answers->enabled() && access.version
                             ? ctx.answers
                             : nullptr;
    if (!cache) {
        appendYearRows(ctx, branch, peri, *year, out);
        return;
    }
    const std::string key = "GetCaleComp\n" + branch + "\n" + peri + "\n" + std::to_string(*year);
    if (const auto hit = cache->find(key, *access.version)) {
        out += *hit;
        return;
    }
    std::string text;
    appendYearRows(ctx, branch, peri, *year, text);
    out += text;
    cache->store(key, *access.version, std::move(text));
}

} // namespace cmpserver::Internal
