// The filter language: a text parsed, bound to the fields of a small data set and evaluated
// over its rows, on its own and as the data set's filter.

#include "platform/core/errors.h"
#include "platform/data/client_data_set.h"
#include "platform/data/filter.h"
#include "platform/data/packet.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using hostfw::FieldType;

const hostfw::DataPacket& sample()
{
    // Parsed on first use and shared by every input. The rows hold plain values, negatives and a
    // quote inside a text, nulls in every field, and extremes such as the largest signed 64-bit
    // integer; one field name contains a space.
    static const hostfw::DataPacket p = hostfw::DataPacket::fromJson(nlohmann::json::parse(R"({
      "fields": [
        {"name": "CDFILIAL", "type": "string", "size": 4},
        {"name": "CDPERIENTR", "type": "string", "size": 2},
        {"name": "DTENTREGA", "type": "datetime"},
        {"name": "DTPROC", "type": "date"},
        {"name": "NRDIA", "type": "integer"},
        {"name": "VLPESO", "type": "float"},
        {"name": "IDATIVO", "type": "boolean"},
        {"name": "NM FILIAL", "type": "string"}],
      "rows": [
        ["0001", "01", "2024-03-05T00:00:00", "2024-01-01", 5, 1.5, true, "Matriz"],
        ["0002", "02", "2024-12-31T10:30:00", "2023-12-31", -3, -0.25, false, "Filial d'Oeste"],
        [null, null, null, null, null, null, null, null],
        ["", "", "0001-01-01", "9999-12-31", 9223372036854775807, 1e300, true, ""]]
    })"));
    return p;
}

hostfw::FilterExpression::FieldLookup lookup()
{
    // NRDIA gives index 4 and the integer type; a name outside the sample gives nullopt, leaving
    // bind to deal with it.
    return [](std::string_view name) -> std::optional<hostfw::FilterExpression::Column> {
        const int i = sample().fieldIndex(name);
        if (i < 0)
            return std::nullopt;
        return hostfw::FilterExpression::Column{i, sample().fields[static_cast<size_t>(i)].type};
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built with its length, so zero bytes inside the input stay in the text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    int kept = 0;
    try {
        auto f = hostfw::FilterExpression::parse(text);
        f.bind(lookup());
        for (const auto& row : sample().rows)
            kept += f.matches(row) ? 1 : 0;
        // A second bind starts from the same texts and keeps the same rows.
        f.bind(lookup());
        int again = 0;
        for (const auto& row : sample().rows)
            again += f.matches(row) ? 1 : 0;
        if (again != kept)
            std::abort();
    } catch (const hostfw::Error&) {
        // -1 marks a refused text, also when the error came after some rows had matched; otherwise
        // kept is 0 to 4.
        kept = -1;
    }

    hostfw::ClientDataSet ds("fuzz");
    ds.setData(sample());
    try {
        ds.setFilter(text);
        ds.setFiltered(true);
    } catch (const hostfw::Error&) {
        return 0;
    }
    // Compared only where both routes accept the text: with kept at 2 the filtered data set must
    // count 2 records.
    if (kept >= 0 && ds.recordCount() != kept)
        std::abort();
    // Nothing is checked in the walk; it exercises moving over the filtered rows.
    for (ds.first(); !ds.eof(); ds.next()) {
    }
    return 0;
}
