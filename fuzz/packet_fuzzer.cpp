// Packet and delta reading: a JSON text read as a data packet, as a delta and loaded into a
// data set. What is accepted must write back to JSON that reads again, and the packet's text
// writer must give the same bytes as dumping its JSON tree.

#include "platform/core/errors.h"
#include "platform/data/client_data_set.h"
#include "platform/data/packet.h"
#include "platform/data/packet_text.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using nlohmann::json;

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void readPacket(const json& j)
{
    hostfw::DataPacket p;
    try {
        p = hostfw::DataPacket::fromJson(j);
    } catch (const hostfw::Error&) {
        return;
    }
    const json written = p.toJson();
    std::string text;
    hostfw::appendPacketJson(p, text);
    check(text == written.dump(-1, ' ', false, json::error_handler_t::replace));
    const auto again = hostfw::DataPacket::fromJson(written);
    check(again.toJson() == written);

    hostfw::ClientDataSet ds("fuzz");
    ds.setData(p);
    check(ds.recordCount() == static_cast<int>(p.rows.size()));
    for (ds.first(); !ds.eof(); ds.next()) {
    }
    check(ds.data().toJson() == written);
    check(ds.changeCount() == 0);
}

void readDelta(const json& j)
{
    hostfw::Delta d;
    try {
        d = hostfw::Delta::fromJson(j);
    } catch (const hostfw::Error&) {
        return;
    }
    const json written = d.toJson();
    check(hostfw::Delta::fromJson(written).toJson() == written);
}

void loadJson(const json& j)
{
    hostfw::ClientDataSet ds("fuzz");
    try {
        ds.setData(j);
    } catch (const hostfw::Error&) {
        return;
    }
    for (ds.first(); !ds.eof(); ds.next()) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto j = json::parse(data, data + size, nullptr, false);
    if (j.is_discarded())
        return 0;
    readPacket(j);
    readDelta(j);
    loadJson(j);
    return 0;
}
