/*
 * Turns column values, query parameters and group heading patterns into the text a report prints.
 * formatCell handles a single value and relies on dateOf to read a date from either a DateTime or
 * ISO text; paramText and fillHeading build on it. A value that cannot be read in the requested
 * format falls back to debugText, except in a weekday column, which stays blank. The only state is
 * the constant tables of Portuguese names.
 */
#include "platform/report/report_format.h"

#include "platform/core/text.h"

#include <array>
#include <cmath>

namespace hostfw::report {

const std::string& weekdayName(int weekday)
{
    static const std::array<std::string, 7> names = {
        "Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};
    // The argument counts from 1. at() checks the range, so 8 throws std::out_of_range, and so
    // does 0, because -1 cast to size_t is a huge index.
    return names.at(static_cast<std::size_t>(weekday - 1));
}

const std::string& monthName(int month)
{
    static const std::array<std::string, 12> names = {
        "Janeiro", "Fevereiro", "Março", "Abril", "Maio", "Junho",
        "Julho", "Agosto", "Setembro", "Outubro", "Novembro", "Dezembro"};
    return names.at(static_cast<std::size_t>(month - 1));
}

Date dateOf(const Variant& value)
{
    switch (value.type()) {
    case Variant::Type::DateTime: return value.toDate();
    case Variant::Type::Text: {
        const std::string text = value.toText();
        // Only the first ten characters are parsed, so "2024-03-05 14:30" still yields its date;
        // anything shorter cannot hold one.
        if (text.size() < 10)
            return {};
        const auto day = Date::parseIso(std::string_view(text).substr(0, 10));
        return day ? *day : Date();
    }
    default: return {};
    }
}

std::string formatCell(const Variant& value, ColumnFormat format)
{
    if (value.isEmpty())
        return {};
    switch (format) {
    case ColumnFormat::Date: {
        const Date d = dateOf(value);
        return d.valid() ? d.format("dd/mm/yyyy") : value.debugText();
    }
    case ColumnFormat::Weekday: {
        const Date d = dateOf(value);
        return d.valid() ? weekdayName(d.weekday()) : std::string();
    }
    case ColumnFormat::Integer:
        // llround rounds halves away from zero: 2.5 prints as 3 and -2.5 as -3.
        if (value.type() == Variant::Type::Float)
            return std::to_string(std::llround(value.toFloat()));
        if (value.type() == Variant::Type::Integer)
            return std::to_string(value.toInteger());
        return value.debugText();
    case ColumnFormat::Text: break;
    }
    if (value.type() == Variant::Type::DateTime) {
        const DateTime dt = value.toDateTime();
        // A DateTime with zero msecs prints as a plain date; any other keeps its time in ISO form.
        return dt.msecs == 0 ? dt.date.format("dd/mm/yyyy") : dt.iso();
    }
    return value.debugText();
}

std::string paramText(const ReportParam& def, const db::Param& param)
{
    const Variant& v = param.value();
    // Returns before the suffix is appended, so an empty parameter reads "-" and not "-" plus a
    // unit.
    if (v.isEmpty())
        return "-";
    std::string out;
    if (def.display == ParamDisplay::CodeList) {
        const std::string raw = v.toText();
        try {
            const CodeList list = CodeList::parse(raw);
            if (list.all)
                out = "Todos";
            else if (list.codes.empty())
                out = "Nenhum";
            else
                for (const std::string& code : list.codes)
                    out += (out.empty() ? "" : ", ") + code;
        } catch (const std::exception&) {
            out = raw; // not a code list after all: show it as given
        }
    } else if (def.display == ParamDisplay::Date) {
        const Date d = dateOf(v);
        out = d.valid() ? d.format("dd/mm/yyyy") : v.debugText();
    } else {
        out = formatCell(v, ColumnFormat::Text);
    }
    return out + def.suffix;
}

std::string fillHeading(const std::string& pattern, const DataPacket& packet, const Row& row)
{
    std::string out;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::size_t open = pattern.find('{', at);
        // Without an opening brace, close becomes npos too, so the single test below covers both a
        // missing "{" and an unclosed one; the rest is then copied literally.
        const std::size_t close =
            open == std::string::npos ? open : pattern.find('}', open + 1);
        if (close == std::string::npos) {
            out.append(pattern, at, std::string::npos);
            break;
        }
        out.append(pattern, at, open - at);
        const std::string field = toUpper(pattern.substr(open + 1, close - open - 1));
        const int index = packet.fieldIndex(field);
        // An unknown field is copied from the pattern with its braces and original case, not the
        // upper-cased lookup name.
        if (index < 0)
            out.append(pattern, open, close - open + 1);
        else
            out += formatCell(row[static_cast<std::size_t>(index)], ColumnFormat::Text);
        at = close + 1;
    }
    return out;
}

} // namespace hostfw::report
