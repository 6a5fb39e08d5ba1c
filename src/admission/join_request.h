// The fields of a HostJoinRequest that admission reads or writes, and the nickname read through
// a HostWideString, shared by the join handler and the decision on a held-back join.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/host.h"
#include "host/host_layout.h"

namespace seatkeeper::admission {

// The 16-byte socket address block of the peer, as HostRefuseJoin takes it.
inline void* PeerAddressOf(host::HostJoinRequest* request) {
    return request->bytes + host::layout::kJoinRequestPeerAddress;
}

// The peer's IPv4 address, network byte order.
inline uint32_t AddressOf(const host::HostJoinRequest* request) {
    uint32_t address;
    std::memcpy(&address, request->bytes + host::layout::kJoinRequestAddress, sizeof address);
    return address;
}

inline void ClearRequestWord(host::HostJoinRequest* request) {
    const int32_t zero = 0;
    std::memcpy(request->bytes + host::layout::kJoinRequestClearedWord, &zero, sizeof zero);
}

// The request's nickname in a host wide string: set to the shared empty string, prepared,
// given room for 256 characters and filled by the host; released when this goes out of scope.
class JoinNickname {
  public:
    explicit JoinNickname(host::HostJoinRequest* request);
    ~JoinNickname();
    JoinNickname(const JoinNickname&) = delete;
    JoinNickname& operator=(const JoinNickname&) = delete;

    const char16_t* Text() const { return string_.text; }

  private:
    host::HostWideString string_;
};

}  // namespace seatkeeper::admission
