// Dates, codes and code lists as they arrive in texts: the date readers (ISO, date-time, the
// server's date arguments, the dd/mm/yyyy a user types, a text value's conversions), the code
// routines (Ajusta, StrZero, trim, split) and the code lists "T" / "_0001_0002_" as the server
// reads them. The first byte gives the code width and StrZero's figures; the rest is the text.

#include "platform/core/date.h"
#include "platform/core/errors.h"
#include "platform/core/text.h"
#include "platform/core/variant.h"
#include "platform/data/packet.h"
#include "server/rules/dispatcher.h"
#include "server/rules/access.h"
#include "server/rules/call_context.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using hostfw::Date;
using hostfw::DateTime;

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void dates(const std::string& text)
{
    if (const auto d = Date::parseIso(text)) {
        check(d->iso() == text);
        check(Date::fromSerial(d->serial()) == *d);
        check(d->addDays(0) == *d);
        (void)d->weekday();
        (void)d->format("dd/mm/yyyy d/m/yy");
    }
    if (const auto dt = DateTime::parseIso(text))
        check(Date::parseIso(dt->iso().substr(0, 10)) == dt->date);
    if (const auto arg = cmpserver::Internal::parseDateArg(text))
        check(arg->valid());
    try {
        const auto v = hostfw::coerceToField(hostfw::makeField("D", hostfw::FieldType::Date),
                                             hostfw::Variant(text));
        if (!v.isEmpty())
            check(v.toDateTime().date.valid());
    } catch (const hostfw::Error&) {
    }
    (void)Date(2024, 2, 29).format(text);

    // A text value read as each kind: a clear error or the value, and the number it gives
    // writes back as the same number.
    const hostfw::Variant v(text);
    try {
        const auto i = v.toInteger();
        check(hostfw::Variant(std::to_string(i)).toInteger() == i);
    } catch (const hostfw::Error&) {
    }
    try {
        (void)v.toFloat();
    } catch (const hostfw::Error&) {
    }
    try {
        (void)v.toBool();
    } catch (const hostfw::Error&) {
    }
    try {
        check(v.toDateTime().date.valid());
    } catch (const hostfw::Error&) {
    }
}

void codes(const std::string& text, int width, unsigned figures)
{
    const std::string adjusted = hostfw::Ajusta(text, width);
    check(hostfw::Ajusta(adjusted, width) == adjusted);
    (void)hostfw::trim(text);
    (void)hostfw::toUpper(text);
    (void)hostfw::EmptyString(text);
    check(!hostfw::split(text, '_').empty());

    double value = 0;
    if (text.size() >= sizeof value)
        std::memcpy(&value, text.data(), sizeof value);
    const int decimals = static_cast<int>(figures / 40 % 6);
    const std::string zeros = hostfw::StrZero(value, static_cast<int>(figures % 40), decimals);
    if (std::isfinite(value)) {
        // The text reads back as the value, to half a unit of its last decimal.
        const double back = std::strtod(zeros.c_str(), nullptr);
        check(std::fabs(back - value)
              <= 0.5 * std::pow(10.0, -decimals) * 1.001 + std::fabs(value) * 1e-15);
    }

    try {
        (void)cmpserver::Internal::normalizeCode(text, width, "filial");
    } catch (const cmpserver::Internal::Refusal&) {
    }
}

void codeLists(const std::string& text, int width)
{
    try {
        const auto list = hostfw::CodeList::parse(text);
        const auto again = hostfw::CodeList::parse(list.text());
        check(again.all == list.all && again.chosen == list.chosen && again.codes == list.codes);
    } catch (const hostfw::Error&) {
    }
    try {
        const auto sel = cmpserver::Internal::parseCodeSelection(text, width, "filial");
        for (const auto& c : sel.codes)
            check(!c.empty() && c.size() <= static_cast<size_t>(width));
    } catch (const cmpserver::BadRequest&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned figures = data[0];
    const int width = 1 + static_cast<int>(figures % 8);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    dates(text);
    codes(text, width, figures);
    codeLists(text, width);
    return 0;
}
