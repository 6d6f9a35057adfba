// Packet and delta reading: a JSON text read as a data packet, as a delta and loaded into a
// data set. What is accepted must write back to JSON that reads again, and the packet's text
// writer must give the same bytes as dumping its JSON tree; edited in the data set, the
// change log must read back as a delta.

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

// Every value given back as the text it shows, a row removed and an empty one added: the
// data set takes its own texts, and its change log reads as a delta the server accepts.
void editAll(hostfw::ClientDataSet& ds)
{
    for (ds.first(); !ds.eof(); ds.next()) {
        ds.edit();
        for (hostfw::Field* f : ds.fields())
            if (!f->readOnly())
                f->setAsString(f->asString());
        ds.post();
    }
    if (!ds.isEmpty()) {
        ds.first();
        ds.deleteRecord();
    }
    ds.append();
    ds.post();
    const json delta = ds.delta().toJson();
    check(hostfw::Delta::fromJson(delta).toJson() == delta);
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
    editAll(ds);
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
