#include "host_model.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace seatkeeper::sim {

namespace layout = host::layout;

namespace {

// Copies through memcpy because the offsets point into raw byte storage, where a cast pointer
// could break the alignment or aliasing rules.
template <typename T>
T Load(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void Store(unsigned char* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// A 5-byte relative transfer from site to target.
std::vector<uint8_t> Transfer(uint8_t opcode, uint32_t site, uint32_t target) {
    // The displacement counts from the end of the 5-byte instruction. From site 0x1000 to target
    // 0x1010 it is 0x0B, stored low byte first; to target 0x0FF0 the unsigned subtraction wraps to
    // 0xFFFFFFEB, the encoding of -21. TransferTarget undoes this.
    uint32_t rel = target - site - 5;
    return {opcode, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8),
            static_cast<uint8_t>(rel >> 16), static_cast<uint8_t>(rel >> 24)};
}

}  // namespace

// --- Original code ------------------------------------------------------------------------------

std::vector<OriginalBytes> OriginalCode(bool lobbyModulePresent) {
    // Each entry pairs an address with the bytes found there before any patch. The constructor
    // writes all of them, SetLobbyModulePresent only the two lobby sites.
    std::vector<OriginalBytes> code = {
        // The join routine calls the host's own acceptance.
        {layout::kJoinCallSite,
         Transfer(layout::kCallOpcode, layout::kJoinCallSite, layout::kAcceptJoin)},
        // The ready point: sub esp, 16; push 127; pop eax; nop.
        {layout::kReadySite, {0x83, 0xEC, 0x10, 0x6A, 0x7F, 0x58, 0x90}},
        // The lobby-service point: mov eax, [eax+0x1AC].
        {layout::kLobbySite, {0x8B, 0x80, 0xAC, 0x01, 0x00, 0x00}},
        // The player-limit site clamps to 32: cmp ecx, 32; jle +3; push 32; pop ecx.
        {layout::kPlayerLimitSite, {0x83, 0xF9, 0x20, 0x7E, 0x03, 0x6A, 0x20, 0x59}},
        // The join-time site: mov eax, 0.
        {layout::kJoinTimeSite, {0xB8, 0x00, 0x00, 0x00, 0x00}},
        // Both limit loads read the word at 0x45000100: mov esi, [0x45000100].
        {layout::kLimitLoadSites[0], {0x8B, 0x35, 0x00, 0x01, 0x00, 0x45}},
        {layout::kLimitLoadSites[1], {0x8B, 0x35, 0x00, 0x01, 0x00, 0x45}},
        {kLimitWordAddress,
         {static_cast<uint8_t>(kLimitWordOriginal), static_cast<uint8_t>(kLimitWordOriginal >> 8),
          static_cast<uint8_t>(kLimitWordOriginal >> 16),
          static_cast<uint8_t>(kLimitWordOriginal >> 24)}},
        // The lobby module's own function: mov eax, 64; ret.
        {layout::kLobbyOwnFunction,
         {0xB8, static_cast<uint8_t>(kLobbyOwnLimit), 0x00, 0x00, 0x00, 0xC3}},
    };
    // Both branches supply the same two sites, so writing one variant replaces the start of the
    // other.
    if (lobbyModulePresent) {
        code.push_back(
            {layout::kLobbyCallSite, std::vector<uint8_t>(std::begin(layout::kLobbyCallExpected),
                                                          std::end(layout::kLobbyCallExpected))});
        code.push_back(
            {layout::kLobbyPushSite, std::vector<uint8_t>(std::begin(layout::kLobbyPushExpected),
                                                          std::end(layout::kLobbyPushExpected))});
    } else {
        // Another build of the module: its call reaches elsewhere and it pushes [ESI+0xC].
        code.push_back({layout::kLobbyCallSite, {0xE8, 0xF6, 0x19, 0x01, 0x00}});
        code.push_back({layout::kLobbyPushSite, {0xFF, 0x76, 0x0C, 0xFF, 0x76, 0x04}});
    }
    return code;
}

// --- Detour stand-in addresses ------------------------------------------------------------------

namespace {
// The detours StandInDetourAt can recognise. One left out here would still get an address from
// StandInDetourAddress but could not be found again from it.
constexpr host::Detour kDetours[] = {
    host::Detour::HandleJoinRequest, host::Detour::ReadyDetour,     host::Detour::LobbyDetour,
    host::Detour::LobbyLimitPlusOne, host::Detour::LobbyPushDetour,
};
}  // namespace

// Spaces the addresses evenly by enumerator value, so the spacing must not be zero if each detour
// is to have an address of its own.
uint32_t StandInDetourAddress(host::Detour detour) {
    return kDetourStandInBase + static_cast<uint32_t>(detour) * kDetourStandInSpacing;
}

std::optional<host::Detour> StandInDetourAt(uint32_t address) {
    for (host::Detour detour : kDetours) {
        if (StandInDetourAddress(detour) == address) {
            return detour;
        }
    }
    return std::nullopt;
}

// --- Join requests ------------------------------------------------------------------------------

void FillJoinRequest(host::HostJoinRequest& request, std::u16string_view nickname,
                     uint32_t addressNetworkOrder, uint16_t port) {
    // Clears the whole request first, so that the nickname ends in a zero and fields not set below
    // hold no leftovers from an earlier use.
    std::memset(request.bytes, 0, sizeof request.bytes);
    // Keeps one unit free for the terminating zero; a longer nickname is cut.
    size_t length = std::min(nickname.size(), kJoinRequestNicknameCapacity - 1);
    std::memcpy(request.bytes + kJoinRequestNicknameOffset, nickname.data(),
                length * sizeof(char16_t));
    Store<int32_t>(request.bytes + layout::kJoinRequestClearedWord,
                   kJoinRequestClearedWordOriginal);
    unsigned char* peer = request.bytes + layout::kJoinRequestPeerAddress;
    // The family is stored in the machine's own byte order, unlike the port after it. Port 2302 is
    // 0x08FE, so peer[2] becomes 0x08 and peer[3] 0xFE.
    Store<uint16_t>(peer, kAddressFamilyIpv4);
    // The port in network byte order: high byte first.
    peer[2] = static_cast<unsigned char>(port >> 8);
    peer[3] = static_cast<unsigned char>(port);
    // Already in network order, so it is stored without swapping.
    Store<uint32_t>(request.bytes + layout::kJoinRequestAddress, addressNetworkOrder);
}

// Stops at the first zero or at the capacity, so a field that was filled without a terminator is
// not read past its end.
std::u16string JoinRequestNickname(const host::HostJoinRequest& request) {
    std::u16string nickname;
    for (size_t i = 0; i < kJoinRequestNicknameCapacity; ++i) {
        auto c = Load<char16_t>(request.bytes + kJoinRequestNicknameOffset + i * sizeof(char16_t));
        if (c == 0) {
            break;
        }
        nickname += c;
    }
    return nickname;
}

uint32_t JoinRequestAddress(const host::HostJoinRequest& request) {
    return Load<uint32_t>(request.bytes + layout::kJoinRequestAddress);
}

int32_t JoinRequestClearedWord(const host::HostJoinRequest& request) {
    return Load<int32_t>(request.bytes + layout::kJoinRequestClearedWord);
}

// --- Text helpers -------------------------------------------------------------------------------

std::string NarrowText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // Units up to 0xFF keep their value as one byte and the rest turn into '?', so a character
        // stored as a surrogate pair yields two of them.
        out += c <= 0xFF ? static_cast<char>(c) : '?';
    }
    return out;
}

std::string NarrowText(const char16_t* text) {
    return text == nullptr ? std::string() : NarrowText(std::u16string_view(text));
}

std::u16string WideText(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) {
        // Goes through unsigned char because plain char may be signed: byte 0xE9 would otherwise
        // widen to 0xFFE9 instead of 0x00E9.
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return out;
}

// Takes the lowest byte as the first part, which is how a network-order address reads on a
// little-endian machine: 0x0100007F gives 127.0.0.1.
std::string FormatAddress(uint32_t addressNetworkOrder) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            out += '.';
        }
        out += std::to_string((addressNetworkOrder >> (8 * i)) & 0xFF);
    }
    return out;
}

std::optional<uint32_t> ParseAddress(std::string_view text) {
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') {
                return std::nullopt;
            }
            text.remove_prefix(1);
        }
        size_t digits = 0;
        uint32_t value = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            value = value * 10 + static_cast<uint32_t>(text[digits] - '0');
            // Giving up at the fourth digit also keeps value from overflowing on a long run of
            // digits.
            if (++digits > 3) {
                return std::nullopt;
            }
        }
        if (digits == 0 || value > 255) {
            return std::nullopt;
        }
        text.remove_prefix(digits);
        address |= value << (8 * part);
    }
    // Anything left after the fourth part, even a blank, makes the whole text invalid.
    if (!text.empty()) {
        return std::nullopt;
    }
    return address;
}

std::string FormatHexAddress(uint32_t address) {
    std::string out = "0x";
    bool started = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
        uint32_t digit = (address >> shift) & 0xF;
        // Leading zeros are dropped, but the last digit is written in any case, so 0x00401000
        // gives "0x401000" and zero gives "0x0".
        if (digit != 0 || started || shift == 0) {
            out += "0123456789ABCDEF"[digit];
            started = true;
        }
    }
    return out;
}

// --- MemoryImage --------------------------------------------------------------------------------

void MemoryImage::AddRegion(uint32_t base, uint32_t size, unsigned char* storage) {
    // Storage passed in stays the caller's: it must hold at least size bytes and outlive the
    // region. Without it the region owns its bytes, and region.bytes stays right when the region
    // is moved, because moving a unique_ptr does not move the array.
    Region region{base, size, storage, nullptr, platform::kPageExecuteReadWrite};
    if (storage == nullptr) {
        region.owned = std::make_unique<unsigned char[]>(size);  // zero-filled
        region.bytes = region.owned.get();
    }
    regions_.push_back(std::move(region));
}

// The whole run must lie in one region; a run across two adjoining regions is not found. For base
// 0x1000 and size 0x100, four bytes at 0x10FC fit (0xFC + 4 = 0x100) and five do not. Protection
// plays no part here.
const MemoryImage::Region* MemoryImage::Find(uint32_t address, size_t size) const {
    for (const Region& region : regions_) {
        // Wraps to a huge number when the address is below the base, which is why the next line
        // tests the base as well. The 64-bit type keeps offset plus size from wrapping near the
        // top of the address space.
        uint64_t offset = static_cast<uint64_t>(address) - region.base;
        if (address >= region.base && offset + size <= region.size) {
            return &region;
        }
    }
    return nullptr;
}

platform::MemoryRegion MemoryImage::RegionAt(uint32_t address) const {
    const Region* region = Find(address, 1);
    if (region == nullptr) {
        // Size 0 and not readable stand for an address that no region covers.
        return {address, 0, false};
    }
    return {region->base, region->size,
            platform::PagesAreReadable(platform::kMemCommit, region->protection)};
}

// Changes only what RegionAt reports; Read and Write do not look at the protection.
void MemoryImage::SetProtection(uint32_t base, uint32_t protection) {
    for (Region& region : regions_) {
        if (region.base == base) {
            region.protection = protection;
        }
    }
}

// Frees the bytes if the region owns them, so pointers obtained from Storage must not be used
// afterwards.
void MemoryImage::RemoveRegion(uint32_t base) {
    std::erase_if(regions_, [base](const Region& region) { return region.base == base; });
}

bool MemoryImage::Contains(uint32_t address, size_t size) const {
    return Find(address, size) != nullptr;
}

// All or nothing: on failure out is left as it was, so callers have to set a default or check the
// result.
bool MemoryImage::Read(uint32_t address, void* out, size_t size) const {
    const Region* region = Find(address, size);
    if (region == nullptr) {
        return false;
    }
    // memcpy may not be given a null pointer even for zero bytes, so an empty read skips it.
    if (size > 0) {
        std::memcpy(out, region->bytes + (address - region->base), size);
    }
    return true;
}

bool MemoryImage::Write(uint32_t address, const void* data, size_t size) {
    const Region* region = Find(address, size);
    if (region == nullptr) {
        return false;
    }
    if (size > 0) {
        std::memcpy(region->bytes + (address - region->base), data, size);
    }
    return true;
}

// Reads byte by byte, so that a run partly outside the image still gives its mapped bytes, with
// zeros for the others. One Read of the whole run would fail altogether.
std::vector<uint8_t> MemoryImage::Bytes(uint32_t address, size_t size) const {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        Read(address + static_cast<uint32_t>(i), &bytes[i], 1);
    }
    return bytes;
}

// Gives 0 when any of the four bytes is unmapped, which cannot be told from a stored zero; use
// Contains where that matters.
uint32_t MemoryImage::Word(uint32_t address) const {
    uint32_t word = 0;
    Read(address, &word, sizeof word);
    return word;
}

// The pointer is good up to the end of the region that holds the address, not into a neighbouring
// one.
unsigned char* MemoryImage::Storage(uint32_t address) {
    const Region* region = Find(address, 1);
    return region == nullptr ? nullptr : region->bytes + (address - region->base);
}

// --- The call record ----------------------------------------------------------------------------

const char* OperationName(HostOperation operation) {
    // There is no default case, so a compiler that checks enum switches can point out an operation
    // added without a name. The "?" below covers values outside the enum.
    switch (operation) {
        case HostOperation::SetPlayerLimit:
            return "SetPlayerLimit";
        case HostOperation::AcceptJoin:
            return "AcceptJoin";
        case HostOperation::RefuseJoin:
            return "RefuseJoin";
        case HostOperation::ReadJoinNickname:
            return "ReadJoinNickname";
        case HostOperation::FindPlayer:
            return "FindPlayer";
        case HostOperation::KickPlayerFirst:
            return "KickPlayerFirst";
        case HostOperation::KickPlayerSecond:
            return "KickPlayerSecond";
        case HostOperation::ConsoleListAdd:
            return "ConsoleListAdd";
        case HostOperation::ConsoleRefreshA:
            return "ConsoleRefreshA";
        case HostOperation::ConsoleRefreshB:
            return "ConsoleRefreshB";
        case HostOperation::WideStringPrepare:
            return "WideStringPrepare";
        case HostOperation::WideStringReserve:
            return "WideStringReserve";
        case HostOperation::WideStringRelease:
            return "WideStringRelease";
        case HostOperation::ReadMemory:
            return "ReadMemory";
        case HostOperation::StoreWord:
            return "StoreWord";
    }
    return "?";
}

// Gives for example "SetPlayerLimit(32)".
std::string ToString(const HostCall& call) {
    return std::string(OperationName(call.operation)) + "(" + call.arguments + ")";
}

// --- HostModel ----------------------------------------------------------------------------------

HostModel::HostModel(const HostObjectStorage& objects, const MemoryStorage& memory) {
    // The regions must exist before the loop below, since Write fails on an unmapped address and
    // its result is not looked at there.
    memory_.AddRegion(kHostImageBase, kHostImageSize, memory.hostImage);
    memory_.AddRegion(kLobbyModuleBase, kLobbyModuleSize, memory.lobbyModule);
    memory_.AddRegion(kLimitWordModuleBase, kLimitWordModuleSize, memory.limitWordModule);
    memory_.AddRegion(kForeignModuleBase, kForeignModuleSize, memory.foreignModule);
    for (const OriginalBytes& run : OriginalCode(true)) {
        memory_.Write(run.address, run.bytes.data(), run.bytes.size());
    }

    // Objects supplied by the caller are used in place and must outlive the model; the others come
    // zero-filled from Own. The fields set below are written in both cases.
    gameData_ = objects.gameData != nullptr ? objects.gameData : Own(kGameDataSize);
    netServer_ = objects.netServer != nullptr ? objects.netServer : Own(kNetServerSize);
    consoleList_ = objects.consoleList != nullptr ? objects.consoleList : Own(kConsoleListSize);
    sharedEmptyVariable_ =
        objects.sharedEmptyVariable != nullptr ? objects.sharedEmptyVariable : Own(sizeof(void*));

    Store<int32_t>(gameData_ + layout::kGameDataPlayerLimit, kInitialPlayerLimit);

    // Indexed directly by player id. AcceptJoin hands out ids from 1 up to kMaxPlayerId, so the
    // table needs more than kMaxPlayerId entries.
    connectionTable_ = std::make_unique<void*[]>(kConnectionTableEntries);  // all null
    Store<void**>(netServer_ + layout::kNetServerConnectionTable, connectionTable_.get());

    // Eight free slots with a count of 0; ConsoleListAdd enlarges the array once they are used up.
    commandArray_.assign(8, nullptr);
    Store<void**>(consoleList_ + layout::kConsoleListCommands, commandArray_.data());
    Store<int32_t>(consoleList_ + layout::kConsoleListCount, 0);

    // The address of this text, not its content, marks a wide string that holds no buffer; the
    // WideString methods compare pointers.
    Store<char16_t*>(sharedEmptyVariable_, sharedEmptyText_);
}

HostModel::~HostModel() = default;

// Each object is an allocation of its own, so pointers given out earlier stay valid when
// ownedObjects_ grows. They live as long as the model.
unsigned char* HostModel::Own(size_t size) {
    ownedObjects_.push_back(std::make_unique<unsigned char[]>(size));
    return ownedObjects_.back().get();
}

void HostModel::SetEventSink(EventSink sink) {
    sink_ = std::move(sink);
}

std::vector<HostCall> HostModel::CallsOf(HostOperation operation) const {
    std::vector<HostCall> calls;
    for (const HostCall& call : calls_) {
        if (call.operation == operation) {
            calls.push_back(call);
        }
    }
    return calls;
}

// Leaves the lists of wide-string and memory faults alone, so faults build up across calls to
// this.
void HostModel::ClearRecords() {
    calls_.clear();
    events_.clear();
}

void HostModel::Record(HostOperation operation, std::string arguments) {
    calls_.push_back({operation, std::move(arguments)});
}

void HostModel::Emit(std::string line) {
    // Kept whether or not a sink is set; a sink set later is not told of earlier lines.
    events_.push_back(line);
    if (sink_) {
        sink_(events_.back());
    }
}

// Absent means other bytes at the two lobby sites, not an unmapped module. Whatever was patched
// into these two sites is overwritten, while patches elsewhere stay.
void HostModel::SetLobbyModulePresent(bool present) {
    for (const OriginalBytes& run : OriginalCode(present)) {
        if (run.address == layout::kLobbyCallSite || run.address == layout::kLobbyPushSite) {
            memory_.Write(run.address, run.bytes.data(), run.bytes.size());
        }
    }
}

// From here on, reads and writes in the module's range fail. SetLobbyModulePresent does not map it
// again.
void HostModel::UnmapLobbyModule() {
    memory_.RemoveRegion(kLobbyModuleBase);
}

// The bytes remain and Read still returns them; code that is to notice the difference has to ask
// RegionAt first.
void HostModel::MakeLobbyModuleExecuteOnly() {
    memory_.SetProtection(kLobbyModuleBase, platform::kPageExecute);
}

// --- HostGameData ---

int32_t HostModel::PlayerLimit() const {
    // Read from the game data object each time, so a limit written straight into that object
    // counts as well.
    return Load<int32_t>(gameData_ + layout::kGameDataPlayerLimit);
}

// Takes any value and removes nobody: with 10 players and a limit lowered to 8, AcceptJoin turns
// joins away until fewer than 8 are left.
void HostModel::SetPlayerLimit(int32_t limit) {
    Record(HostOperation::SetPlayerLimit, std::to_string(limit));
    Store<int32_t>(gameData_ + layout::kGameDataPlayerLimit, limit);
}

// --- Players ---

void** HostModel::ConnectionTable() const {
    // Loaded from the net server object on each use, so callers test it for null in case the field
    // was changed there.
    return Load<void**>(netServer_ + layout::kNetServerConnectionTable);
}

HostModel::Player* HostModel::FindPlayerRecord(int32_t playerId) {
    auto found = players_.find(playerId);
    return found == players_.end() ? nullptr : &found->second;
}

int32_t HostModel::AcceptJoin(host::HostJoinRequest* request) {
    std::u16string nickname = JoinRequestNickname(*request);
    uint32_t address = JoinRequestAddress(*request);
    int32_t limit = PlayerLimit();
    std::string nick = NarrowText(nickname);
    // Recorded before the decision, so joins that are turned away show up among the calls too.
    Record(HostOperation::AcceptJoin,
           nick + " " + FormatAddress(address) + " limit " + std::to_string(limit));

    int32_t id = 0;
    if (PlayerCount() < limit) {
        // Takes the lowest free id, so ids of players who left are used again: with 1, 2 and 4
        // taken, the next is 3. If all ids are taken, id stays 0 and the join is turned away even
        // below the limit.
        for (int32_t candidate = 1; candidate <= kMaxPlayerId; ++candidate) {
            if (players_.count(candidate) == 0) {
                id = candidate;
                break;
            }
        }
    }
    if (id == 0) {
        Emit("host: turned away " + nick + ", server full (limit " + std::to_string(limit) + ")");
        return 0;
    }

    Player player{id, std::move(nickname), address, std::make_unique<unsigned char[]>(kPlayerSize),
                  std::make_unique<unsigned char[]>(kConnectionSize)};
    // The nickname pointer is taken only after the player sits in the map. A short string keeps
    // its text inside the string object, so a c_str() from before the move could point into the
    // local that was moved from.
    Player& placed = players_.emplace(id, std::move(player)).first->second;
    Store<const char16_t*>(placed.playerObject.get() + layout::kPlayerNickname,
                           placed.nickname.c_str());
    Store<uint32_t>(placed.connectionObject.get() + layout::kConnectionAddress, address);
    if (void** table = ConnectionTable()) {
        table[id] = placed.connectionObject.get();
    }
    Emit("host: admitted " + nick + " as player " + std::to_string(id) + " (limit " +
         std::to_string(limit) + ")");
    return 1;
}

// Expects a pointer to the peer address block of a join request, not to the IP address itself,
// which lies at the distance between the two layout offsets. It only records and reports; no
// player is touched.
void HostModel::RefuseJoin(void* peerAddress, int32_t reason) {
    uint32_t address = 0;
    std::memcpy(&address,
                static_cast<const unsigned char*>(peerAddress) +
                    (layout::kJoinRequestAddress - layout::kJoinRequestPeerAddress),
                sizeof address);
    std::string text = FormatAddress(address);
    Record(HostOperation::RefuseJoin, text + " reason " + std::to_string(reason));
    Emit("host: refused " + text + " (reason " + std::to_string(reason) + ")");
}

void HostModel::ReadJoinNickname(host::HostJoinRequest* request, char16_t* buffer, int32_t size,
                                 int32_t flag) {
    std::u16string nickname = JoinRequestNickname(*request);
    Record(HostOperation::ReadJoinNickname, NarrowText(nickname) + " size " + std::to_string(size) +
                                                " flag " + std::to_string(flag));
    // The size counts units including the terminator, so without room for even one nothing is
    // written.
    if (size <= 0 || buffer == nullptr) {
        return;
    }
    // With size 4, "abcdef" is cut to "abc" plus the zero; with size 1 only the zero is written.
    size_t length = std::min(nickname.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, nickname.data(), length * sizeof(char16_t));
    buffer[length] = 0;
}

// The object belongs to the player record, so the pointer ends with the player's removal. An
// unknown id gives null, but the call is still recorded.
host::HostPlayer* HostModel::FindPlayer(int32_t playerId) {
    Record(HostOperation::FindPlayer, std::to_string(playerId));
    Player* player = FindPlayerRecord(playerId);
    return player == nullptr ? nullptr
                             : reinterpret_cast<host::HostPlayer*>(player->playerObject.get());
}

// Follows the pointer stored in the player object. The player must not be null, and the text lasts
// only as long as the player does.
const char16_t* HostModel::PlayerNickname(const host::HostPlayer* player) const {
    return Load<const char16_t*>(reinterpret_cast<const unsigned char*>(player) +
                                 layout::kPlayerNickname);
}

// Goes through the connection table rather than the player record, so it shows what the simulated
// host objects hold. An id out of range, a missing table or an empty slot gives 0.
uint32_t HostModel::PlayerAddress(int32_t playerId) const {
    void** table = ConnectionTable();
    if (playerId < 0 || playerId > kMaxPlayerId || table == nullptr) {
        return 0;
    }
    const auto* connection = static_cast<const unsigned char*>(table[playerId]);
    return connection == nullptr ? 0 : Load<uint32_t>(connection + layout::kConnectionAddress);
}

// Only leaves a record; the removal happens in KickPlayerSecond, so this call alone keeps the
// player seated.
void HostModel::KickPlayerFirst(int32_t playerId) {
    Record(HostOperation::KickPlayerFirst, std::to_string(playerId));
}

void HostModel::KickPlayerSecond(int32_t playerId) {
    Record(HostOperation::KickPlayerSecond, std::to_string(playerId));
    Player* player = FindPlayerRecord(playerId);
    if (player == nullptr) {
        return;
    }
    // Copied before the removal, which destroys the nickname the event line needs.
    std::string nick = NarrowText(player->nickname);
    RemovePlayer(playerId);
    Emit("host: kicked player " + std::to_string(playerId) + " (" + nick + ")");
}

// Neither records nor reports anything, so it can also clear players away between runs without
// leaving a trace in the logs.
bool HostModel::RemovePlayer(int32_t playerId) {
    auto found = players_.find(playerId);
    if (found == players_.end()) {
        return false;
    }
    // The slot is cleared before the erase, which frees the connection object it points to.
    if (void** table = ConnectionTable()) {
        table[playerId] = nullptr;
    }
    players_.erase(found);
    return true;
}

// Returns copies, so a caller can remove players while walking through the list, as a reset does.
std::vector<HostModel::PlayerInfo> HostModel::Players() const {
    std::vector<PlayerInfo> list;
    for (const auto& [id, player] : players_) {
        list.push_back({id, player.nickname, player.address});
    }
    return list;
}

// The comparison is exact, including upper and lower case.
std::optional<int32_t> HostModel::FindPlayerId(std::u16string_view nickname) const {
    for (const auto& [id, player] : players_) {
        if (player.nickname == nickname) {
            return id;
        }
    }
    return std::nullopt;
}

// --- HostConsoleList ---

void** HostModel::ConsoleCommands() {
    return Load<void**>(consoleList_ + layout::kConsoleListCommands);
}

// Points at the count inside the object, so a caller can change it directly; the list methods cope
// with a negative count.
int32_t* HostModel::ConsoleCommandCount() {
    return reinterpret_cast<int32_t*>(consoleList_ + layout::kConsoleListCount);
}

// Takes the address of a variable that holds the command pointer, not the command itself.
void HostModel::ConsoleListAdd(void* commandPointerVariable) {
    void* command = nullptr;
    std::memcpy(&command, commandPointerVariable, sizeof command);
    int32_t count = Load<int32_t>(consoleList_ + layout::kConsoleListCount);
    count = std::max(count, 0);
    void** array = ConsoleCommands();
    // Makes a new array when the present one is full or when the list no longer points at
    // commandArray_. The entries are copied from the array the list points at, so a replaced one
    // keeps its commands. Adding a ninth to eight slots gives max(16, 9) = 16.
    if (static_cast<size_t>(count) + 1 > commandArray_.size() || array != commandArray_.data()) {
        std::vector<void*> grown(std::max<size_t>(commandArray_.size() * 2, count + 1), nullptr);
        std::copy(array, array + count, grown.begin());
        // After the swap, grown holds the former storage and frees it at the end of this block, so
        // the new address must go into the list and older array pointers are no longer usable.
        commandArray_.swap(grown);
        array = commandArray_.data();
        Store<void**>(consoleList_ + layout::kConsoleListCommands, array);
    }
    array[count] = command;
    Store<int32_t>(consoleList_ + layout::kConsoleListCount, count + 1);
    Record(HostOperation::ConsoleListAdd, "count " + std::to_string(count + 1));
}

std::vector<void*> HostModel::ListedCommands() const {
    int32_t count = Load<int32_t>(consoleList_ + layout::kConsoleListCount);
    void** array = Load<void**>(consoleList_ + layout::kConsoleListCommands);
    return count > 0 ? std::vector<void*>(array, array + count) : std::vector<void*>();
}

std::vector<void*> HostModel::ConsoleCommandList() {
    return ListedCommands();
}

// Each command is allocated separately, because its address goes into the list and must not change
// when foreignCommands_ grows.
void* HostModel::AddForeignCommand(std::string name, uint32_t tableAddress) {
    foreignCommands_.push_back(
        std::make_unique<ForeignCommand>(ForeignCommand{tableAddress, std::move(name)}));
    void* command = foreignCommands_.back().get();
    ConsoleListAdd(&command);
    return command;
}

// Compares addresses without looking into the command, so it can be asked about any pointer.
const ForeignCommand* HostModel::FindForeign(const void* command) const {
    for (const auto& foreign : foreignCommands_) {
        if (foreign.get() == command) {
            return foreign.get();
        }
    }
    return nullptr;
}

bool HostModel::IsForeignCommand(const void* command) const {
    return FindForeign(command) != nullptr;
}

uint32_t HostModel::CommandTableAddress(const void* command) const {
    if (const ForeignCommand* foreign = FindForeign(command)) {
        return static_cast<uint32_t>(foreign->table);
    }
    if constexpr (sizeof(void*) == sizeof(uint32_t)) {
        // In a 32-bit process the table's address is the one the host sees.
        uintptr_t table;
        std::memcpy(&table, command, sizeof table);
        return static_cast<uint32_t>(table);
    } else {
        // A wider pointer does not fit the host's 32-bit address, so the plug-in's commands all
        // report this one stored value.
        return pluginTableAddress_;
    }
}

namespace {
// The first pointer-sized word of a command object is taken as the address of its table of
// function pointers.
void* const* CommandTable(void* command) {
    void* const* table;
    std::memcpy(&table, command, sizeof table);
    return table;
}
}  // namespace

const char* HostModel::CommandName(void* command) const {
    // Must come before the table is used: a foreign command's table is just a number here, and
    // calling through it would jump to an arbitrary address.
    if (const ForeignCommand* foreign = FindForeign(command)) {
        return foreign->name.c_str();
    }
    auto name = reinterpret_cast<CommandTextSlot>(CommandTable(command)[kCommandNameSlot]);
    return name(command);
}

const char* HostModel::CommandAlias(void* command) const {
    if (FindForeign(command) != nullptr) {
        return nullptr;
    }
    auto alias = reinterpret_cast<CommandTextSlot>(CommandTable(command)[kCommandAliasSlot]);
    return alias(command);
}

void HostModel::ExecuteCommand(void* command, const char* arguments) {
    if (FindForeign(command) != nullptr) {
        return;  // another module's command: it does its own work, none of the plug-in's
    }
    auto execute = reinterpret_cast<CommandExecuteSlot>(CommandTable(command)[kCommandExecuteSlot]);
    execute(command, arguments);
}

// Goes in list order, so an earlier command wins over a later one with the same name or alias.
// Case matters.
void* HostModel::FindCommand(std::string_view word) const {
    for (void* command : ListedCommands()) {
        const char* name = CommandName(command);
        const char* alias = CommandAlias(command);
        if ((name != nullptr && word == name) || (alias != nullptr && word == alias)) {
            return command;
        }
    }
    return nullptr;
}

bool HostModel::RunConsoleLine(std::string_view line) {
    // Splits at the first blank only: "add  Bob" gives the word "add" and the argument " Bob",
    // with the second blank kept.
    size_t blank = line.find(' ');
    std::string word(line.substr(0, blank));
    std::string argument(blank == std::string_view::npos ? "" : line.substr(blank + 1));
    void* command = FindCommand(word);
    if (command == nullptr) {
        Emit("host: unknown command " + word);
        return false;
    }
    // A missing argument and an empty one, as in "list ", both reach the command as null. The
    // result tells only that the command was found, not how it fared.
    ExecuteCommand(command, argument.empty() ? nullptr : argument.c_str());
    return true;
}

void HostModel::ConsoleRefreshA() {
    Record(HostOperation::ConsoleRefreshA, "");
}

void HostModel::ConsoleRefreshB() {
    Record(HostOperation::ConsoleRefreshB, "");
}

// --- HostWideString ---

char16_t* HostModel::SharedEmptyWideString() const {
    return Load<char16_t*>(sharedEmptyVariable_);
}

// Changes nothing in the string; it only checks that the text is the shared empty one or a buffer
// from WideStringReserve.
void HostModel::WideStringPrepare(host::HostWideString* string, int32_t first, int32_t second) {
    Record(HostOperation::WideStringPrepare, std::to_string(first) + " " + std::to_string(second));
    if (string->text != SharedEmptyWideString() && wideBuffers_.count(string->text) == 0) {
        wideFaults_.push_back("prepare of a string that holds neither the empty text nor a buffer");
    }
}

void HostModel::WideStringReserve(host::HostWideString* string, int32_t size) {
    Record(HostOperation::WideStringReserve, std::to_string(size));
    // Zero or less leaves the string and its buffer as they are.
    if (size <= 0) {
        return;
    }
    char16_t* old = string->text;
    auto buffer = std::make_unique<char16_t[]>(static_cast<size_t>(size));
    // Fresh host buffers hold leftovers, not a terminated text.
    std::fill(buffer.get(), buffer.get() + size, char16_t{0xCDCD});
    // The former buffer is freed and its text is not carried over. As the new one was allocated
    // first, the two cannot share an address.
    auto held = wideBuffers_.find(old);
    if (held != wideBuffers_.end()) {
        wideBuffers_.erase(held);
    } else if (old != SharedEmptyWideString()) {
        wideFaults_.push_back("reserve on a string that holds neither the empty text nor a buffer");
    }
    string->text = buffer.get();
    // The key is a plain pointer and std::move only casts, so the order in which the two arguments
    // are evaluated does not matter.
    wideBuffers_.emplace(buffer.get(), std::move(buffer));
}

void HostModel::WideStringRelease(host::HostWideString* string) {
    Record(HostOperation::WideStringRelease, "");
    char16_t* text = string->text;
    if (text != SharedEmptyWideString()) {
        // Nothing erased means the pointer was never a buffer of this model or was already freed,
        // for instance through a copy of the string.
        if (wideBuffers_.erase(text) == 0) {
            wideFaults_.push_back(
                "release of a string that holds neither the empty text nor a "
                "buffer");
        }
    }
    // Set after a fault too, so releasing the same string again finds the shared empty text and
    // adds no second fault.
    string->text = SharedEmptyWideString();
}

// --- Host memory ---

void HostModel::ReadMemory(uint32_t address, void* out, size_t size) {
    Record(HostOperation::ReadMemory, FormatHexAddress(address) + " " + std::to_string(size));
    if (!memory_.Read(address, out, size)) {
        // The caller gets no failure result, so the output is zeroed to give it defined bytes and
        // the miss is kept as a fault.
        std::memset(out, 0, size);
        memoryFaults_.push_back("read of " + std::to_string(size) + " bytes at " +
                                FormatHexAddress(address) + " outside the image");
    }
}

// The record shows the address in hexadecimal and the value in decimal. A word that is not wholly
// inside one region is not stored at all.
void HostModel::StoreWord(uint32_t address, uint32_t value) {
    Record(HostOperation::StoreWord, FormatHexAddress(address) + " " + std::to_string(value));
    if (!memory_.Write(address, &value, sizeof value)) {
        memoryFaults_.push_back("store at " + FormatHexAddress(address) + " outside the image");
    }
}

// Unlike ReadMemory and StoreWord, it adds no call record, and it tells the caller of a failure.
bool HostModel::WriteCode(uint32_t address, const void* data, size_t size) {
    if (!memory_.Write(address, data, size)) {
        memoryFaults_.push_back("code write of " + std::to_string(size) + " bytes at " +
                                FormatHexAddress(address) + " outside the image");
        return false;
    }
    return true;
}

std::optional<uint32_t> HostModel::TransferTarget(uint32_t site, uint8_t opcode) const {
    uint8_t bytes[5];
    if (!memory_.Read(site, bytes, sizeof bytes) || bytes[0] != opcode) {
        return std::nullopt;
    }
    // Each byte is widened to unsigned first; as a plain int, a top byte of 0x80 or more shifted
    // by 24 would not fit.
    uint32_t rel = static_cast<uint32_t>(bytes[1]) | static_cast<uint32_t>(bytes[2]) << 8 |
                   static_cast<uint32_t>(bytes[3]) << 16 | static_cast<uint32_t>(bytes[4]) << 24;
    // Unsigned wrap-around handles backward transfers: site 0x1000 with displacement 0xFFFFFFEB
    // gives 0x0FF0.
    return site + 5 + rel;
}

// Empty both when the site holds no such transfer and when the transfer leads elsewhere, as the
// unpatched join call does by reaching the host's own acceptance.
std::optional<host::Detour> HostModel::RoutedDetour(uint32_t site, uint8_t opcode) const {
    std::optional<uint32_t> target = TransferTarget(site, opcode);
    return target ? StandInDetourAt(*target) : std::nullopt;
}

}  // namespace seatkeeper::sim
