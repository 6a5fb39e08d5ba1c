// Fixed facts of the one host build the plug-in runs in: where its objects are, the offsets of
// the fields the plug-in uses, the addresses of the host functions it calls, and the sites of
// the host code it patches with their bytes. This table is the only place these numbers appear.
#pragma once

#include <cstdint>

namespace seatkeeper::host::layout {

// --- Host globals --------------------------------------------------------------------------
inline constexpr uint32_t kGameDataPointer = 0x82E300;        // holds the HostGameData pointer
inline constexpr uint32_t kNetServerPointer = 0x81FF84;       // holds the HostNetServer pointer
inline constexpr uint32_t kConsoleList = 0x81D098;            // the HostConsoleList object itself
inline constexpr uint32_t kSharedEmptyWideString = 0x808F14;  // holds the shared empty text

// --- Object fields (byte offsets from the object's start) ----------------------------------
inline constexpr uint32_t kGameDataPlayerLimit = 0x1F8;       // int32
inline constexpr uint32_t kNetServerConnectionTable = 0x548;  // pointer to connection pointers
inline constexpr uint32_t kConnectionAddress = 0x2B4;         // IPv4, network byte order
inline constexpr uint32_t kJoinRequestSize = 608;
inline constexpr uint32_t kJoinRequestClearedWord = 0x22C;  // int32
inline constexpr uint32_t kJoinRequestPeerAddress = 0x234;  // 16-byte IPv4 socket address
inline constexpr uint32_t kJoinRequestAddress = 0x238;      // its IPv4 address, network order
inline constexpr uint32_t kPlayerNickname = 0x758;          // pointer to the 16-bit nickname
inline constexpr uint32_t kConsoleListCommands = 0x04;      // pointer to command pointers
inline constexpr uint32_t kConsoleListCount = 0x10;         // int32, signed

// --- The hook library's serial-hash record -------------------------------------------------
inline constexpr uint32_t kSerialRecordPlayerId = 0x6B4;  // int32
inline constexpr uint32_t kSerialRecordSerial = 0x6B8;    // pointer to the narrow serial text

// --- Host functions ("member": object in ECX, callee pops; "plain": caller pops) -----------
inline constexpr uint32_t kAcceptJoin = 0x618820;         // member of HostNetServer
inline constexpr uint32_t kRefuseJoin = 0x619890;         // member of HostNetServer
inline constexpr uint32_t kReadJoinNickname = 0x7840B0;   // member of HostJoinRequest
inline constexpr uint32_t kFindPlayer = 0x4157E0;         // plain
inline constexpr uint32_t kKickPlayerFirst = 0x461AC0;    // plain
inline constexpr uint32_t kKickPlayerSecond = 0x461B30;   // plain
inline constexpr uint32_t kConsoleListAdd = 0x428FE0;     // member of HostConsoleList
inline constexpr uint32_t kConsoleRefreshA = 0x428470;    // plain
inline constexpr uint32_t kConsoleRefreshB = 0x428670;    // plain
inline constexpr uint32_t kWideStringPrepare = 0x5DD040;  // member of HostWideString
inline constexpr uint32_t kWideStringReserve = 0x5DD1B0;  // member of HostWideString
inline constexpr uint32_t kWideStringRelease = 0x5DD230;  // member of HostWideString

// --- Code patch sites ----------------------------------------------------------------------
inline constexpr uint32_t kJoinCallSite = 0x6185E8;   // E8 rel32 -> HandleJoinRequest
inline constexpr uint32_t kReadySite = 0x617ED0;      // E9 rel32 -> ReadyDetour
inline constexpr uint32_t kReadyContinue = 0x617ED7;  // where ReadyDetour goes on
// What the host bytes under the ready jump did before 0x617ED7: EAX = 127, ESP lowered by 16.
inline constexpr uint32_t kReadyLoadedValue = 127;
inline constexpr uint32_t kReadyStackDrop = 16;
inline constexpr uint32_t kLobbySite = 0x4C7550;      // E9 rel32 -> LobbyDetour
inline constexpr uint32_t kLobbyContinue = 0x4C7556;  // where LobbyDetour goes on
inline constexpr uint32_t kLobbyObjectField = 0x1AC;  // the load the lobby jump overwrote

inline constexpr uint32_t kPlayerLimitSite = 0x477F4D;  // eight no-operation bytes
inline constexpr uint8_t kNoOperation = 0x90;
inline constexpr uint32_t kPlayerLimitPatchLength = 8;

inline constexpr uint32_t kJoinTimeSite = 0x458758;  // a call of host address 0x415810
inline constexpr uint8_t kJoinTimeBytes[5] = {0xE8, 0xB3, 0xD0, 0xFB, 0xFF};

// Both limit-load sites receive "mov esi, [eax+0x1F8]": a load of the HostGameData limit.
inline constexpr uint32_t kLimitLoadSites[2] = {0x426B8D, 0x426BE3};
inline constexpr uint8_t kLimitLoadBytes[6] = {0x8B, 0xB0, 0xF8, 0x01, 0x00, 0x00};
inline constexpr uint32_t kLimitLoadOperand = 0x426B8F;  // the four bytes after the opcode
// A limit-load operand inside this window addresses a word that receives 127.
inline constexpr uint32_t kLimitWordWindowBase = 0x45000000;
inline constexpr uint32_t kLimitWordWindowSize = 0x100000;
inline constexpr uint32_t kLimitWordValue = 127;

// The lobby-service module, loaded at 0x21000000.
inline constexpr uint32_t kLobbyCallSite = 0x2100B515;  // E8 rel32 -> LobbyLimitPlusOne
inline constexpr uint8_t kLobbyCallExpected[5] = {0xE8, 0xFE, 0x19, 0x01, 0x00};
inline constexpr uint32_t kLobbyOwnFunction = 0x2101CF18;  // what the expected call reaches
inline constexpr uint32_t kLobbyPushSite = 0x21008844;     // E9 rel32 -> LobbyPushDetour
inline constexpr uint8_t kLobbyPushExpected[6] = {0xFF, 0x76, 0x08, 0xFF, 0x76, 0x04};
inline constexpr uint32_t kLobbyPushContinue = 0x2100884A;
inline constexpr uint32_t kLobbyPushedLimit = 128;  // pushed in place of the value at ESI+8
inline constexpr uint32_t kLobbyPushedField = 4;    // then the value at ESI+4, as the module did

// Opcodes of the 5-byte relative transfers the patch writer places.
inline constexpr uint8_t kCallOpcode = 0xE8;
inline constexpr uint8_t kJumpOpcode = 0xE9;
inline constexpr uint32_t kRelativeTransferLength = 5;  // opcode and rel32

// Console commands whose table of virtual functions lies at or above this address belong to a
// module loaded above the host and the plug-in; only those are candidates for the clean-up.
inline constexpr uint32_t kForeignModuleBase = 0x45000000;

// The player limit a reserved admission runs under.
inline constexpr int32_t kAdmissionPlayerLimit = 127;

}  // namespace seatkeeper::host::layout
