// The stand-in host: the state and the rules of a host server that the plug-in can run in
// without the real one. It keeps the host's objects in their byte layouts (pointer fields are
// pointer-sized and read and written with memcpy), admits and refuses players, keeps the
// console list, hands out wide-string buffers, and holds an image of the host memory that the
// plug-in reads and patches. Every host event is delivered as one text line to an event sink,
// and every host operation is kept in a call record for tests.
//
// Portable C++: the native simulator uses it through the host seam, and the Windows stand-in
// host compiles it too, placing the objects (or pointers to them) at the host's fixed addresses
// by giving the model the storage to work on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/host_layout.h"
#include "platform/page_protection.h"
#include "platform/platform.h"

namespace seatkeeper::sim {

// --- Memory regions of the stand-in host --------------------------------------------------------
// The host's own image, the lobby-service module, the module that holds the word the host's
// limit loads read, and a module of another party for foreign console commands.
inline constexpr uint32_t kHostImageBase = 0x401000;
inline constexpr uint32_t kHostImageSize = 0x840000 - kHostImageBase;
inline constexpr uint32_t kLobbyModuleBase = 0x21000000;
inline constexpr uint32_t kLobbyModuleSize = 0x100000;
inline constexpr uint32_t kLimitWordModuleBase = host::layout::kLimitWordWindowBase;
inline constexpr uint32_t kLimitWordModuleSize = host::layout::kLimitWordWindowSize;
inline constexpr uint32_t kForeignModuleBase = 0x46000000;
inline constexpr uint32_t kForeignModuleSize = 0x100000;

// The word that the host's original limit loads read (mov esi, [0x45000100]) and its value.
inline constexpr uint32_t kLimitWordAddress = 0x45000100;
inline constexpr uint32_t kLimitWordOriginal = 32;

// The lobby-service module's own function: it answers this limit; at the push site the module's
// object holds these two values at ESI+4 and ESI+8.
inline constexpr uint32_t kLobbyOwnLimit = 64;
inline constexpr uint32_t kLobbyObjectValueAt4 = 4;
inline constexpr uint32_t kLobbyObjectValueAt8 = 8;

// The host's starting player limit.
inline constexpr int32_t kInitialPlayerLimit = 16;
// Player ids run from 1 to kMaxPlayerId; the connection table has one entry per id and id 0.
inline constexpr int32_t kMaxPlayerId = 255;
inline constexpr size_t kConnectionTableEntries = kMaxPlayerId + 1;

// Sizes of the host objects as the stand-in lays them out: exactly up to the last field used, so
// that a read beyond it is caught by the memory checks of the native build.
inline constexpr size_t kGameDataSize = host::layout::kGameDataPlayerLimit + sizeof(int32_t);
inline constexpr size_t kNetServerSize = host::layout::kNetServerConnectionTable + sizeof(void*);
inline constexpr size_t kConnectionSize = host::layout::kConnectionAddress + sizeof(uint32_t);
inline constexpr size_t kPlayerSize = host::layout::kPlayerNickname + sizeof(void*);
inline constexpr size_t kConsoleListSize = host::layout::kConsoleListCount + sizeof(int32_t);

// --- Original code at the host sites
// -------------------------------------------------------------- One run of original bytes of the
// stand-in host's memory.
struct OriginalBytes {
    uint32_t address;
    std::vector<uint8_t> bytes;
};
// The bytes the stand-in host holds before the plug-in writes anything. With the lobby module
// absent its two sites hold bytes other than those the plug-in expects there.
std::vector<OriginalBytes> OriginalCode(bool lobbyModulePresent);

// --- The plug-in's entry points as seen from patched host code ----------------------------------
// Natively the plug-in's functions are not in the 32-bit address space; each gets a distinct
// stand-in address here, so that the rel32 bytes written into host code are real and checkable.
inline constexpr uint32_t kDetourStandInBase = 0x10001000;
inline constexpr uint32_t kDetourStandInSpacing = 0x10;
uint32_t StandInDetourAddress(host::Detour detour);
// The detour whose stand-in address is address, if any.
std::optional<host::Detour> StandInDetourAt(uint32_t address);

// --- Join requests
// -------------------------------------------------------------------------------- The stand-in
// host keeps a request's nickname inside the 608-byte block, before the fields the plug-in uses, so
// a bitwise copy of the block carries it along.
inline constexpr uint32_t kJoinRequestNicknameOffset = 0x10;
inline constexpr size_t kJoinRequestNicknameCapacity =
    (host::layout::kJoinRequestClearedWord - kJoinRequestNicknameOffset) / sizeof(char16_t);
inline constexpr uint16_t kDefaultPeerPort = 23000;
inline constexpr uint16_t kAddressFamilyIpv4 = 2;
inline constexpr int32_t kJoinRequestClearedWordOriginal = 1;

// Fills request as the host does for a connecting player: nickname (cut to the capacity less
// the terminator), peer socket address (IPv4 family, port, address in network byte order).
void FillJoinRequest(host::HostJoinRequest& request, std::u16string_view nickname,
                     uint32_t addressNetworkOrder, uint16_t port = kDefaultPeerPort);
std::u16string JoinRequestNickname(const host::HostJoinRequest& request);
uint32_t JoinRequestAddress(const host::HostJoinRequest& request);
int32_t JoinRequestClearedWord(const host::HostJoinRequest& request);

// --- Text helpers
// --------------------------------------------------------------------------------- A 16-bit text
// as bytes: characters up to U+00FF become the byte of the same value, others '?'.
std::string NarrowText(std::u16string_view text);
std::string NarrowText(const char16_t* text);  // null gives ""
// The reverse: each byte becomes the character of the same value.
std::u16string WideText(std::string_view text);
// Dotted quad of an IPv4 address in network byte order (first octet in the lowest byte).
std::string FormatAddress(uint32_t addressNetworkOrder);
// "a.b.c.d" with four decimal parts 0 to 255; the address in network byte order.
std::optional<uint32_t> ParseAddress(std::string_view text);
// "0x426B8D": upper-case hexadecimal with the 0x prefix.
std::string FormatHexAddress(uint32_t address);

// --- The memory image
// ----------------------------------------------------------------------------- Byte-addressable
// regions at 32-bit host addresses. A region works on storage it is given (the Windows stand-in
// gives the real memory at the address) or on storage of its own.
class MemoryImage {
  public:
    void AddRegion(uint32_t base, uint32_t size, unsigned char* storage = nullptr);
    bool Contains(uint32_t address, size_t size) const;
    // Both answer false, and change nothing, when the range is not wholly inside one region.
    bool Read(uint32_t address, void* out, size_t size) const;
    bool Write(uint32_t address, const void* data, size_t size);
    std::vector<uint8_t> Bytes(uint32_t address, size_t size) const;  // zeros where unmapped
    uint32_t Word(uint32_t address) const;                            // zero where unmapped
    // The storage behind an address, or null.
    unsigned char* Storage(uint32_t address);
    // The region holding address, as the system's VirtualQuery reports it (readable by its
    // protection, or a free range of size 0 where there is none).
    platform::MemoryRegion RegionAt(uint32_t address) const;
    // The system's protection of the region starting at base from now on (a PAGE_* value of
    // platform/page_protection.h; a new region may be read, written and executed). Reads and
    // writes through the image are not refused by it: the host and the code writer reach the
    // memory whatever its protection, as the system's WriteProcessMemory does.
    void SetProtection(uint32_t base, uint32_t protection);
    // The region starting at base is gone: its addresses are unmapped from now on.
    void RemoveRegion(uint32_t base);

  private:
    struct Region {
        uint32_t base;
        uint32_t size;
        unsigned char* bytes;
        std::unique_ptr<unsigned char[]> owned;
        uint32_t protection = platform::kPageExecuteReadWrite;
    };
    const Region* Find(uint32_t address, size_t size) const;
    std::vector<Region> regions_;
};

// --- The call record
// ------------------------------------------------------------------------------
enum class HostOperation {
    SetPlayerLimit,
    AcceptJoin,
    RefuseJoin,
    ReadJoinNickname,
    FindPlayer,
    KickPlayerFirst,
    KickPlayerSecond,
    ConsoleListAdd,
    ConsoleRefreshA,
    ConsoleRefreshB,
    WideStringPrepare,
    WideStringReserve,
    WideStringRelease,
    ReadMemory,
    StoreWord,
};
const char* OperationName(HostOperation operation);

// One host operation with its arguments as text, e.g. {AcceptJoin, "Bob 10.0.0.7 limit 16"}.
struct HostCall {
    HostOperation operation;
    std::string arguments;
    bool operator==(const HostCall&) const = default;
};
std::string ToString(const HostCall& call);  // "AcceptJoin(Bob 10.0.0.7 limit 16)"

// --- Storage of the host objects
// ------------------------------------------------------------------ Where the model keeps its
// objects; null fields mean storage of the model's own. The Windows stand-in host gives the console
// list at its fixed address and the variable that holds the shared empty text, and stores pointers
// to the game data and the net server at theirs.
struct HostObjectStorage {
    unsigned char* gameData = nullptr;             // kGameDataSize bytes
    unsigned char* netServer = nullptr;            // kNetServerSize bytes
    unsigned char* consoleList = nullptr;          // kConsoleListSize bytes
    unsigned char* sharedEmptyVariable = nullptr;  // one pointer
};
// Storage of the memory regions; null fields mean storage of the model's own.
struct MemoryStorage {
    unsigned char* hostImage = nullptr;
    unsigned char* lobbyModule = nullptr;
    unsigned char* limitWordModule = nullptr;
    unsigned char* foreignModule = nullptr;
};

// A console command object of another module: its first field is its table address as the
// 32-bit host sees it (the Windows stand-in places a real table there).
struct ForeignCommand {
    uintptr_t table;
    std::string name;
};

// The calling forms of a command object's table slots: Name and Alias answer narrow text,
// Execute takes the argument text; all are members of the command object.
using CommandTextSlot = const char*(SK_HOST_MEMBER*)(void* self);
using CommandExecuteSlot = void(SK_HOST_MEMBER*)(void* self, const char* arguments);
inline constexpr int kCommandNameSlot = 0;
inline constexpr int kCommandAliasSlot = 1;
inline constexpr int kCommandHelpSlot = 2;
inline constexpr int kCommandExecuteSlot = 3;

class HostModel {
  public:
    explicit HostModel(const HostObjectStorage& objects = {}, const MemoryStorage& memory = {});
    ~HostModel();
    HostModel(const HostModel&) = delete;
    HostModel& operator=(const HostModel&) = delete;

    // --- Events and the call record ---
    using EventSink = std::function<void(const std::string& line)>;
    // Receives every host event line ("host: ..."), in order, as it happens.
    void SetEventSink(EventSink sink);
    const std::vector<std::string>& Events() const { return events_; }
    const std::vector<HostCall>& Calls() const { return calls_; }
    std::vector<HostCall> CallsOf(HostOperation operation) const;
    void ClearRecords();

    // --- Scenario set-up ---
    // The lobby-service module's sites hold the expected bytes (present) or other ones.
    void SetLobbyModulePresent(bool present);
    // The lobby-service module is not mapped at its address (not loaded yet, or loaded
    // elsewhere): its range is no memory of the host's from now on.
    void UnmapLobbyModule();
    // The lobby-service module's pages may only be executed (PAGE_EXECUTE) from now on.
    void MakeLobbyModuleExecuteOnly();
    // The 32-bit address answered for the tables of the plug-in's own command objects.
    void SetPluginTableAddress(uint32_t address) { pluginTableAddress_ = address; }
    uint32_t PluginTableAddress() const { return pluginTableAddress_; }

    // --- HostGameData ---
    int32_t PlayerLimit() const;
    void SetPlayerLimit(int32_t limit);

    // --- HostNetServer and players ---
    // Admits when fewer players are connected than the limit in force now; the player gets the
    // lowest free id from 1. Answers 1 for an admission, 0 for a player turned away.
    int32_t AcceptJoin(host::HostJoinRequest* request);
    void RefuseJoin(void* peerAddress, int32_t reason);
    void ReadJoinNickname(host::HostJoinRequest* request, char16_t* buffer, int32_t size,
                          int32_t flag);
    host::HostPlayer* FindPlayer(int32_t playerId);
    const char16_t* PlayerNickname(const host::HostPlayer* player) const;
    // The address the connection table holds for the id (0 when there is no connection).
    uint32_t PlayerAddress(int32_t playerId) const;
    // The host's two kick calls; the second one removes the player.
    void KickPlayerFirst(int32_t playerId);
    void KickPlayerSecond(int32_t playerId);
    // A player leaves on its own; false when there is no such player.
    bool RemovePlayer(int32_t playerId);

    struct PlayerInfo {
        int32_t id;
        std::u16string nickname;
        uint32_t addressNetworkOrder;
    };
    std::vector<PlayerInfo> Players() const;  // by id
    int32_t PlayerCount() const { return static_cast<int32_t>(players_.size()); }
    // The lowest id of a connected player with exactly this nickname.
    std::optional<int32_t> FindPlayerId(std::u16string_view nickname) const;

    // --- HostConsoleList ---
    void ConsoleListAdd(void* commandPointerVariable);
    void** ConsoleCommands();
    int32_t* ConsoleCommandCount();
    std::vector<void*> ConsoleCommandList();  // the list as the list object holds it now
    // Another module registers a command object NAME whose table lies at tableAddress.
    void* AddForeignCommand(std::string name, uint32_t tableAddress);
    bool IsForeignCommand(const void* command) const;
    uint32_t CommandTableAddress(const void* command) const;
    const char* CommandName(void* command) const;
    const char* CommandAlias(void* command) const;  // null for none
    void ExecuteCommand(void* command, const char* arguments);
    // The first listed command whose name or alias is word (exact match), or null.
    void* FindCommand(std::string_view word) const;
    // The operator types line: the command word ends at the first blank and the text after that
    // blank is the argument, unchanged (none when nothing follows). An unknown word gives the
    // event "host: unknown command WORD" and false.
    bool RunConsoleLine(std::string_view line);
    void ConsoleRefreshA();
    void ConsoleRefreshB();

    // --- HostWideString ---
    char16_t* SharedEmptyWideString() const;
    void WideStringPrepare(host::HostWideString* string, int32_t first, int32_t second);
    void WideStringReserve(host::HostWideString* string, int32_t size);
    void WideStringRelease(host::HostWideString* string);
    size_t LiveWideStringBuffers() const { return wideBuffers_.size(); }
    // Misuses seen: a string that holds neither the shared empty text nor a live buffer.
    const std::vector<std::string>& WideStringFaults() const { return wideFaults_; }

    // --- Host memory ---
    MemoryImage& Memory() { return memory_; }
    const MemoryImage& Memory() const { return memory_; }
    // The plug-in's direct reads and word stores; outside the image a read gives zeros and a
    // store is dropped, and both are noted in MemoryFaults.
    void ReadMemory(uint32_t address, void* out, size_t size);
    void StoreWord(uint32_t address, uint32_t value);
    // A code write (through the process's memory writing); false outside the image.
    bool WriteCode(uint32_t address, const void* data, size_t size);
    const std::vector<std::string>& MemoryFaults() const { return memoryFaults_; }
    // The target of the 5-byte relative transfer with this opcode at site, if one is there.
    std::optional<uint32_t> TransferTarget(uint32_t site, uint8_t opcode) const;
    // The plug-in entry point that the transfer at site reaches, if it reaches one: how the
    // stand-in host routes control through patched code.
    std::optional<host::Detour> RoutedDetour(uint32_t site, uint8_t opcode) const;

    // --- The objects, for placing them at the host's fixed addresses ---
    unsigned char* GameDataObject() { return gameData_; }
    unsigned char* NetServerObject() { return netServer_; }
    unsigned char* ConsoleListObject() { return consoleList_; }
    unsigned char* SharedEmptyVariable() { return sharedEmptyVariable_; }

  private:
    struct Player {
        int32_t id;
        std::u16string nickname;
        uint32_t address;
        std::unique_ptr<unsigned char[]> playerObject;
        std::unique_ptr<unsigned char[]> connectionObject;
    };

    void Record(HostOperation operation, std::string arguments);
    void Emit(std::string line);
    unsigned char* Own(size_t size);
    void** ConnectionTable() const;  // null when a test has taken the table away
    Player* FindPlayerRecord(int32_t playerId);
    const ForeignCommand* FindForeign(const void* command) const;
    std::vector<void*> ListedCommands() const;

    MemoryImage memory_;
    std::vector<std::unique_ptr<unsigned char[]>> ownedObjects_;
    unsigned char* gameData_;
    unsigned char* netServer_;
    unsigned char* consoleList_;
    unsigned char* sharedEmptyVariable_;
    char16_t sharedEmptyText_[1] = {0};
    std::unique_ptr<void*[]> connectionTable_;
    std::map<int32_t, Player> players_;
    std::vector<void*> commandArray_;  // storage of the list's array; the list object points here
    std::vector<std::unique_ptr<ForeignCommand>> foreignCommands_;
    uint32_t pluginTableAddress_ = 0x10004000;
    std::map<char16_t*, std::unique_ptr<char16_t[]>> wideBuffers_;
    std::vector<std::string> wideFaults_;
    std::vector<std::string> memoryFaults_;
    EventSink sink_;
    std::vector<std::string> events_;
    std::vector<HostCall> calls_;
};

}  // namespace seatkeeper::sim
