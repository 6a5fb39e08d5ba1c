// The join handler: the host calls it in place of its acceptance call for every connecting
// player, and it admits, refuses or holds the join back for a host-name check.
#include <cstddef>

#include "admission/admission.h"
#include "admission/join_request.h"
#include "host/entry_point.h"
#include "host/patches.h"
#include "log/log_line.h"
#include "log/messages.h"
#include "log/refusals.h"
#include "support/dotted_quad.h"

namespace seatkeeper::admission {

JoinNickname::JoinNickname(host::HostJoinRequest* request) {
    string_.text = host::GetSharedEmptyWideString();
    host::HostWideStringPrepare(&string_, 0, 1);
    host::HostWideStringReserve(&string_, kNicknameBufferSize);
    host::HostReadJoinNickname(request, string_.text, kNicknameBufferSize, 1);
}

JoinNickname::~JoinNickname() {
    host::HostWideStringRelease(&string_);
}

namespace {

constexpr host::EntryPoint kJoinEntry = {"handling a join",
                                         "the player was neither let in nor refused"};

// Puts the saved limit back when it goes, however the admission ends: the server never stays
// open to 127 players.
class RaisedLimit {
  public:
    RaisedLimit() : limitBefore_(host::GetPlayerLimit()) {
        host::SetPlayerLimit(host::layout::kAdmissionPlayerLimit);
    }
    ~RaisedLimit() {
        // The saved limit, not the one in force before: an admission also repairs a limit that
        // something else left raised.
        const reserved::SlotManager* manager = reserved::GetSlotManager();
        host::SetPlayerLimit(manager != nullptr ? manager->savedPlayerLimit : limitBefore_);
    }
    RaisedLimit(const RaisedLimit&) = delete;
    RaisedLimit& operator=(const RaisedLimit&) = delete;

  private:
    int32_t limitBefore_;
};

}  // namespace

int32_t AdmitOverLimit(host::HostJoinRequest* request, const SeatUse& use) {
    int32_t result = 0;
    {
        RaisedLimit raised;
        result = host::HostAcceptJoin(request);
    }
    const char* reason = log::messages::kSeatUseReasons[static_cast<size_t>(use.reason)];
    if (use.hostName != nullptr) {
        log::LogLine(log::messages::kSeatUsedHostName, use.dottedQuad, use.hostName, use.nickname,
                     reason);
    } else {
        log::LogLine(log::messages::kSeatUsed, use.dottedQuad, use.nickname, reason);
    }
    return result;
}

namespace {

// The first address pattern that the dotted quad matches admits; host-name patterns are not
// told apart on this path.
bool AddressAllowed(const reserved::ReservedNick& entry, const char* dottedQuad) {
    for (const reserved::AddressPattern& pattern : entry.addressPatterns) {
        if (reserved::WildcardMatch(pattern.text, dottedQuad)) {
            return true;
        }
    }
    return false;
}

int32_t DecideJoin(host::HostJoinRequest* request) {
    if (ServerReady == 0) {
        return host::HostAcceptJoin(request);
    }
    host::WriteJoinTimeCall();

    JoinNickname nickname(request);
    ClearRequestWord(request);

    reserved::SlotManager* manager = reserved::GetSlotManager();
    reserved::ReservedNick* entry =
        manager != nullptr ? manager->FindReservedNick(nickname.Text()) : nullptr;
    if (entry == nullptr) {
        return host::HostAcceptJoin(request);  // the host's own limit applies
    }

    // Remembered before the host is called: the entry is found again by its position.
    const size_t position = static_cast<size_t>(entry - manager->reservedNicks.data());
    const bool temporary = entry->temporary != 0;
    int32_t result = 0;

    char dottedQuad[support::kDottedQuadCapacity];
    support::FormatDottedQuad(AddressOf(request), dottedQuad);

    if (entry->banned != 0) {
        host::HostRefuseJoin(PeerAddressOf(request), kRefusalReason);
        log::LogRefusal(log::RefusalReason::BannedNickname, dottedQuad, nickname.Text(),
                        log::messages::kBannedJoin, dottedQuad, nickname.Text());
    } else if (entry->needsHostName != 0) {
        QueuePendingJoin(request);
    } else if (AddressAllowed(*entry, dottedQuad)) {
        const SeatReason reason = temporary ? SeatReason::TemporarySlot : SeatReason::Address;
        result = AdmitOverLimit(request, {dottedQuad, nickname.Text(), nullptr, reason});
    } else {
        host::HostRefuseJoin(PeerAddressOf(request), kRefusalReason);
        log::LogRefusal(log::RefusalReason::DisallowedAddress, dottedQuad, nickname.Text(),
                        log::messages::kDisallowedAddress, dottedQuad, nickname.Text());
    }

    // A temporary slot is good for one join, whatever became of it.
    reserved::ReservedList& list = manager->reservedNicks;
    if (temporary && position < list.size() && list[position].temporary != 0) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
    }
    return result;
}

}  // namespace

int32_t HandleJoinRequest(host::HostJoinRequest* request) noexcept {
    return host::Contain(kJoinEntry, int32_t{0}, [request] { return DecideJoin(request); });
}

}  // namespace seatkeeper::admission
