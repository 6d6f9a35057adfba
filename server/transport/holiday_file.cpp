/*
 * Reads holidays from CSV or iCalendar text into a flat list of dated entries, and prints the
 * result of an import. readHolidayFile does a bounded read and picks the parser by extension. The
 * iCalendar path goes over the text twice: contentLines and eventBlocks find line numbers and
 * check the nesting, libical interprets the values, and the two are matched by event order. Errors
 * leave through fail, which throws, so no partial list is returned.
 */
#include "server/transport/holiday_file.h"

#include "platform/core/errors.h"
#include "platform/core/text.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

namespace cmpserver {

namespace {

using hostfw::Date;

// Files of holidays are small; anything this large is the wrong file.
constexpr std::size_t kMaxFileBytes = 4u << 20;
// An all-day event longer than this is not a holiday (a season, a school term).
constexpr long kMaxEventDays = 31;

[[noreturn]] void fail(const std::string& name, int line, const std::string& message)
{
    std::string where = name;
    if (line > 0)
        where += ", linha " + std::to_string(line);
    throw hostfw::Error("holidays", where + ": " + message);
}

// The cast matters: std::tolower is undefined for negative values, which bytes of accented UTF-8
// letters are where char is signed.
std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// AAAA-MM-DD, or DD/MM/AAAA with one or two digits for the day and the month.
std::optional<Date> parseDay(const std::string& text)
{
    if (text.find('-') != std::string::npos)
        return Date::parseIso(text);
    const auto a = text.find('/');
    const auto b = a == std::string::npos ? a : text.find('/', a + 1);
    if (b == std::string::npos)
        return std::nullopt;
    const std::string d = text.substr(0, a), m = text.substr(a + 1, b - a - 1),
                      y = text.substr(b + 1);
    // The digit and length tests keep std::stoi from throwing. A third slash would land in y and
    // fail; "5/1/2026" splits into 5, 1 and 2026, the 5th of January.
    if (!allDigits(d) || !allDigits(m) || !allDigits(y) || d.size() > 2 || m.size() > 2
        || y.size() != 4)
        return std::nullopt;
    const int day = std::stoi(d), month = std::stoi(m), year = std::stoi(y);
    if (!Date::isValid(year, month, day))
        return std::nullopt;
    return Date(year, month, day);
}

// The file's lines without their ends; a UTF-8 byte order mark at the start is dropped.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Blank lines are kept because callers count these entries to get line numbers. A final
        // newline adds no extra line: "a\n" leaves start at 2, the text's size.
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Both parsers call this first: libical takes a C string, so a NUL would end the text early for
// it.
void requireText(const std::string& text, const std::string& name)
{
    if (text.find('\0') != std::string::npos)
        fail(name, 0, "não é um arquivo de texto");
}

// One content line of an iCalendar file, unfolded, with the line it starts on.
struct ContentLine {
    int line = 0;
    std::string name; // upper-case, without parameters
    std::string text;
};

// Works in two passes, because folding may break a line inside the property name: continuations
// are joined first, then names are cut from the whole lines.
std::vector<ContentLine> contentLines(const std::string& text, const std::string& name)
{
    std::vector<ContentLine> out;
    int number = 0;
    for (const std::string& raw : linesOf(text)) {
        ++number;
        // Tested before the blank-line check, so a line of only spaces counts as a continuation.
        // Just one leading character is dropped; further spaces belong to the value.
        if (!raw.empty() && (raw[0] == ' ' || raw[0] == '\t')) {
            if (out.empty())
                fail(name, number, "linha de continuação sem propriedade antes dela");
            out.back().text += raw.substr(1);
            continue;
        }
        if (hostfw::trim(raw).empty())
            continue;
        out.push_back({number, {}, raw});
    }
    for (ContentLine& c : out) {
        // "dtstart;VALUE=DATE:20260101" gets the name DTSTART. A line that starts with either
        // separator has no name and is refused.
        const auto end = c.text.find_first_of(";:");
        if (end == std::string::npos || end == 0)
            fail(name, c.line, "linha sem o formato NOME:VALOR do iCalendar");
        std::string n = c.text.substr(0, end);
        for (char& ch : n)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        c.name = n;
    }
    return out;
}

// DTSTART;VALUE=DATE:20260101 gives 20260101. The value is returned as written, without
// unescaping; a line with no unquoted colon gives an empty string.
std::string valueOf(const ContentLine& c)
{
    // A parameter may quote a colon; the value follows the first colon outside quotes.
    bool quoted = false;
    for (std::size_t i = 0; i < c.text.size(); ++i) {
        if (c.text[i] == '"')
            quoted = !quoted;
        else if (c.text[i] == ':' && !quoted)
            return c.text.substr(i + 1);
    }
    return {};
}

// The event blocks of the file, in order: their lines, checked to nest as BEGIN and END say.
std::vector<std::vector<ContentLine>> eventBlocks(const std::vector<ContentLine>& lines,
                                                  const std::string& name)
{
    if (lines.empty() || lines.front().name != "BEGIN"
        || lower(valueOf(lines.front())) != "vcalendar")
        fail(name, lines.empty() ? 1 : lines.front().line,
             "não é um arquivo iCalendar (deve começar com BEGIN:VCALENDAR)");
    std::vector<std::pair<std::string, int>> open;
    std::vector<std::vector<ContentLine>> events;
    bool inEvent = false;
    for (const ContentLine& c : lines) {
        // The stack is empty only before the first line and after the outermost END. Stopping here
        // also guarantees that open.back() below has an element when an END arrives.
        if (open.empty() && c.line != lines.front().line)
            fail(name, c.line, "texto depois de END:VCALENDAR");
        if (c.name == "BEGIN") {
            const std::string what = lower(valueOf(c));
            open.push_back({what, c.line});
            if (what == "vevent") {
                events.emplace_back();
                inEvent = true;
            }
        } else if (c.name == "END") {
            const std::string what = lower(valueOf(c));
            if (open.back().first != what)
                fail(name, c.line, "END:" + valueOf(c) + " fecha BEGIN:" + open.back().first
                                       + " da linha " + std::to_string(open.back().second));
            open.pop_back();
            if (what == "vevent")
                inEvent = false;
        }
        // inEvent is already false at END:VEVENT, so the second test lets that line in too. A
        // block is never empty, which parseHolidayIcs needs for block.front(), and it includes the
        // lines of components nested in the event.
        if (inEvent || (c.name == "END" && lower(valueOf(c)) == "vevent"))
            events.back().push_back(c);
    }
    if (!open.empty())
        fail(name, lines.back().line,
             "falta END:" + open.back().first + " do BEGIN da linha "
                 + std::to_string(open.back().second));
    return events;
}

// Gives the first match or null; name must be upper-case, as contentLines stores it. The pointer
// is into block and lasts no longer than it.
const ContentLine* findLine(const std::vector<ContentLine>& block, const std::string& name)
{
    for (const ContentLine& c : block)
        if (c.name == name)
            return &c;
    return nullptr;
}

struct ComponentDeleter {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

// The day of an all-day date value as libical read it, checked against the text itself:
// libical takes "20250230" as it comes.
Date eventDay(const icaltimetype& t, const ContentLine& line, const std::string& name)
{
    if (!Date::isValid(t.year, t.month, t.day))
        fail(name, line.line, "data inválida \"" + valueOf(line) + "\"");
    return Date(t.year, t.month, t.day);
}

} // namespace

std::vector<HolidayEntry> parseHolidayCsv(const std::string& text, const std::string& name)
{
    requireText(text, name);
    std::vector<HolidayEntry> out;
    int number = 0;
    bool first = true;
    for (const std::string& raw : linesOf(text)) {
        ++number;
        const std::string line = hostfw::trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        const auto semi = line.find(';');
        // Without a semicolon, semi is npos and the whole line is the date. Only the first
        // semicolon splits, so later ones stay in the description.
        const std::string dateText = hostfw::trim(line.substr(0, semi));
        const std::string description =
            semi == std::string::npos ? std::string() : hostfw::trim(line.substr(semi + 1));
        // Only the first row that is neither blank nor a comment can be the header; a later "data"
        // fails as a bad date.
        const bool header = first && (lower(dateText) == "data" || lower(dateText) == "date");
        first = false;
        if (header)
            continue;
        const auto day = parseDay(dateText);
        if (!day)
            fail(name, number, "data inválida \"" + dateText
                                   + "\": use AAAA-MM-DD ou DD/MM/AAAA, seguida de ;DESCRIÇÃO");
        out.push_back({*day, description, number});
    }
    if (out.empty())
        fail(name, 0, "nenhum feriado no arquivo");
    return out;
}

std::vector<HolidayEntry> parseHolidayIcs(const std::string& text, const std::string& name)
{
    requireText(text, name);
    const auto blocks = eventBlocks(contentLines(text, name), name);
    std::unique_ptr<icalcomponent, ComponentDeleter> calendar(
        icalparser_parse_string(text.c_str()));
    if (!calendar || icalcomponent_isa(calendar.get()) != ICAL_VCALENDAR_COMPONENT)
        fail(name, 1, "não é um arquivo iCalendar");
    std::vector<HolidayEntry> out;
    std::size_t index = 0;
    for (icalcomponent* ev = icalcomponent_get_first_component(calendar.get(),
                                                               ICAL_VEVENT_COMPONENT);
         ev != nullptr;
         ev = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT), ++index) {
        // Blocks and libical's events are paired by position, so index advances for skipped events
        // too. More events than blocks means the pairing is lost.
        if (index >= blocks.size())
            fail(name, 0, "eventos que não se consegue localizar no arquivo");
        const auto& block = blocks[index];
        const int begin = block.front().line;
        // libical records what it could not parse as an error property and carries on, so each
        // event is asked for one. A damaged event refuses the file even when it is cancelled.
        if (icalproperty* e = icalcomponent_get_first_property(ev, ICAL_XLICERROR_PROPERTY)) {
            const char* why = icalproperty_get_xlicerror(e);
            fail(name, begin, std::string("evento com erro: ") + (why ? why : "ilegível"));
        }
        if (icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED)
            continue;
        const ContentLine* start = findLine(block, "DTSTART");
        if (start == nullptr)
            fail(name, begin, "evento sem DTSTART");
        const icaltimetype dtstart = icalcomponent_get_dtstart(ev);
        if (icaltime_is_null_time(dtstart))
            fail(name, start->line, "DTSTART inválido \"" + valueOf(*start) + "\"");
        if (!dtstart.is_date)
            continue; // a timed event is not a holiday
        // Only all-day events get here: a timed one with an RRULE was skipped above. Rules are not
        // expanded, and taking just the first date would lose the others.
        if (const ContentLine* rule = findLine(block, "RRULE"))
            fail(name, rule->line, "evento que se repete (RRULE): exporte o calendário com "
                                   "cada ocorrência como um evento");
        const Date first = eventDay(dtstart, *start, name);
        Date last = first;
        // DTSTART 20261224 with DTEND 20261226 ends on the 25th. With neither DTEND nor DURATION
        // the event lasts one day.
        if (const ContentLine* end = findLine(block, "DTEND")) {
            const icaltimetype dtend = icalcomponent_get_dtend(ev);
            if (icaltime_is_null_time(dtend) || !dtend.is_date)
                fail(name, end->line, "DTEND de um evento de dia inteiro deve ser uma data");
            // DTEND is the day after the last one.
            last = eventDay(dtend, *end, name).addDays(-1);
        } else if (const ContentLine* d = findLine(block, "DURATION")) {
            const icaldurationtype duration = icalcomponent_get_duration(ev);
            if (icaldurationtype_is_bad_duration(duration) || duration.is_neg)
                fail(name, d->line, "DURATION inválida \"" + valueOf(*d) + "\"");
            // P3D is 259200 seconds, so 3 days and last = first + 2. Less than a day gives first -
            // 1, corrected below.
            last = first.addDays(static_cast<long>(icaldurationtype_as_int(duration) / 86400) - 1);
        }
        // A DTEND on or before DTSTART, or a zero duration, would leave no day at all; the event
        // then covers its first day.
        if (last < first)
            last = first;
        // Both ends count: 1 to 31 January is 30 + 1 = 31 days and passes. This also bounds the
        // entries one event can add.
        if (last.serial() - first.serial() + 1 > kMaxEventDays)
            fail(name, start->line, "evento de mais de " + std::to_string(kMaxEventDays)
                                        + " dias não é um feriado");
        const char* summary = icalcomponent_get_summary(ev);
        for (Date d = first; d <= last; d = d.addDays(1))
            out.push_back({d, summary ? hostfw::trim(summary) : std::string(), start->line});
    }
    // Also reached when the file has events but each was timed or cancelled.
    if (out.empty())
        fail(name, 0, "nenhum evento de dia inteiro no arquivo");
    return out;
}

std::vector<HolidayEntry> readHolidayFile(const std::string& path)
{
    const auto dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : lower(path.substr(dot));
    if (ext != ".ics" && ext != ".csv")
        fail(path, 0, "use um arquivo .ics (iCalendar) ou .csv (DATA;DESCRIÇÃO)");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail(path, 0, "não foi possível ler o arquivo");
    std::string text;
    // One byte more than the limit tells a file of exactly 4 MiB, which is accepted, from a larger
    // one without reading the rest.
    text.resize(kMaxFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes)
        fail(path, 0, "arquivo grande demais para uma lista de feriados");
    return ext == ".ics" ? parseHolidayIcs(text, path) : parseHolidayCsv(text, path);
}

// Each branch lists its new holidays first, then the deliveries affected. The closing message
// depends on import.written alone: when it is false the run is reported as a simulation.
void printHolidayImport(const HolidayImport& import, std::ostream& out)
{
    for (const BranchImport& b : import.branches) {
        out << "Filial " << b.code << " - " << b.name << ": " << b.added.size()
            << " feriado(s) novo(s), " << b.alreadyPresent << " já cadastrado(s)\n";
        for (const HolidayEntry& h : b.added)
            out << "  + " << h.date.format("dd/mm/yyyy")
                << (h.description.empty() ? "" : " " + h.description) << '\n';
        for (const AffectedDelivery& d : b.deliveries)
            out << "  entrega de " << d.day.format("dd/mm/yyyy") << ", periodicidade "
                << d.periodicity << " " << d.periodicityName << ": " << d.outcome << '\n';
    }
    if (import.rescindedLeftOut > 0)
        out << import.rescindedLeftOut << " filial(is) rescindida(s) deixada(s) de fora.\n";
    if (import.written)
        out << "Feriados gravados. As entregas mudam quando o calendário for calculado ou "
               "exportado de novo.\n";
    else
        out << "Simulação (--dry-run): nada foi gravado.\n";
}

} // namespace cmpserver
