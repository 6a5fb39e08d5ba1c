// A player's address from the host's objects: the net server's table of connection pointers,
// indexed by player id, and the IPv4 address inside the connection. Any link of that chain may be
// missing (a player found by id whose connection is gone, a net server without its table); the
// address is then 0 rather than a read through a null pointer on the host's main thread.
#include <cstring>

#include "host/host.h"
#include "host/host_layout.h"

namespace seatkeeper::host {

namespace {

// The pointer-sized field at offset of object, read bytewise as the host lays it out.
const unsigned char* PointerField(const void* object, uint32_t offset) {
    const unsigned char* value;
    std::memcpy(&value, static_cast<const unsigned char*>(object) + offset, sizeof value);
    return value;
}

}  // namespace

uint32_t GetPlayerAddress(int32_t playerId) {
    const void* netServer = GetNetServer();
    if (netServer == nullptr || playerId < 0) {
        return 0;
    }
    const unsigned char* table = PointerField(netServer, layout::kNetServerConnectionTable);
    if (table == nullptr) {
        return 0;
    }
    const unsigned char* connection =
        PointerField(table, static_cast<uint32_t>(playerId) * sizeof(void*));
    if (connection == nullptr) {
        return 0;
    }
    uint32_t address;
    std::memcpy(&address, connection + layout::kConnectionAddress, sizeof address);
    return address;
}

}  // namespace seatkeeper::host
