/*
 * Compares two ways of writing the same packet: appendPacketJson, which appends text straight to a
 * string, and toJson().dump(), which goes through a JSON tree. One list of fields is combined with
 * a series of rows whose values are easy to write differently, and the two results must match byte
 * for byte.
 */
#include "platform/data/packet_text.h"

#include "platform/core/date.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace hostfw {
namespace {

// The server writes answers with appendPacketJson and promises the bytes of the JSON tree's
// own dump; any value or field setting where the two part would change what clients read.
TEST(PacketText, WritesTheSameBytesAsTheJsonTree)
{
    // Sets the optional settings that the other fields leave at their defaults, with an accent and
    // quotes in the label so that field settings go through escaping as well.
    FieldDef flags = makeField("FLAGS", FieldType::String, 10, "Rótulo \"x\"", 12, false);
    flags.readOnly = true;
    flags.fixedChar = true;
    const std::vector<FieldDef> fields = {
        makeField("TEXT", FieldType::String, 40),
        makeField("DAY", FieldType::Date),
        makeField("WHEN", FieldType::DateTime),
        makeField("COUNT", FieldType::Integer),
        makeField("RATE", FieldType::Float),
        makeField("DONE", FieldType::Boolean),
        flags,
    };
    const Variant null = Variant::null();
    const Date day(2027, 4, 6);
    // Values follow the order of the fields; 47109000 milliseconds is 13:05:09. Strings with an
    // embedded NUL need an explicit length, or the constructor would stop at it, and the invalid
    // UTF-8 literal is split because its b would otherwise be read as another hex digit. The last
    // row has one value for seven fields: fromJson refuses such a row, but a packet filled by hand
    // can hold it.
    const struct {
        const char* name;
        Row row;
    } rows[] = {
        {"plain values", {Variant("0001"), Variant(day), Variant(DateTime(day, 47109000)),
                          Variant(42LL), Variant(2.5), Variant(true), Variant("x")}},
        {"nulls everywhere", {null, null, null, null, null, null, null}},
        {"accents and symbols", {Variant("São Paulo £ ç"), null, null, null, null, null, null}},
        {"invalid UTF-8", {Variant(std::string("a\xff\xfe" "b")), null, null, null, null, null,
                           null}},
        {"escapes and controls", {Variant(std::string("q\"b\\s/\n\t\x01", 10)), null, null,
                                  null, null, null, null}},
        {"a NUL inside", {Variant(std::string("a\0b", 3)), null, null, null, null, null, null}},
        {"floats", {null, null, null, null, Variant(0.1), null, null}},
        {"a huge float", {null, null, null, null, Variant(1e300), null, null}},
        {"a negative float", {null, null, null, null, Variant(-3.0), null, null}},
        {"integer limits", {null, null, null,
                            Variant(static_cast<long long>(std::numeric_limits<long long>::min())),
                            null, null, null}},
        {"false", {null, null, null, null, null, Variant(false), null}},
        {"the first and last days", {null, Variant(Date(1, 1, 1)), Variant(Date(9999, 12, 31)),
                                     null, null, null, null}},
        {"a short row", {Variant("only")}},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.name);
        // Each row gets a packet of its own, so a mismatch points to the one row named in the
        // trace.
        DataPacket packet;
        packet.fields = fields;
        packet.rows = {c.row};
        std::string fast;
        appendPacketJson(packet, fast);
        // An indent of -1 gives compact output, false leaves non-ASCII text unescaped, and replace
        // puts U+FFFD in place of invalid UTF-8, where the default handler would throw.
        EXPECT_EQ(fast, packet.toJson().dump(-1, ' ', false,
                                             nlohmann::json::error_handler_t::replace));
    }
}

} // namespace
} // namespace hostfw
