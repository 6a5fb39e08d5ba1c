// The host seam inside the real host process: objects are read through their fixed globals and
// offsets, and host functions are called at their fixed addresses in the host's calling forms
// ("member": object in ECX, callee pops; "plain": cdecl, caller pops).
#include <cstring>

#include "host/host.h"
#include "host/host_layout.h"

namespace seatkeeper::host {

namespace {

namespace L = layout;

// Host memory is the plug-in's own address space; these views keep the casts in one place.
template <typename T>
T* At(uint32_t address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// The offset counts bytes, whatever T is. The result is a reference into the live object, so one
// helper serves both reading and assigning; it drops the const of object and tests nothing, so
// object must not be null.
template <typename T>
T& Field(const void* object, uint32_t offset) {
    return *reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(object) + offset);
}

// The Function type carries the calling form. A wrong one would put the object in the wrong place
// or leave the stack unbalanced after the call.
template <typename Function>
Function HostFunction(uint32_t address) {
    return reinterpret_cast<Function>(static_cast<uintptr_t>(address));
}

// The fixed address holds a pointer, which is loaded anew on every call, so an object the host has
// since replaced is not used by mistake.
void* GameData() {
    return *At<void*>(L::kGameDataPointer);
}
void* NetServer() {
    return *At<void*>(L::kNetServerPointer);
}
// Unlike the two above there is no load here: the list object itself lies at the fixed address.
void* ConsoleList() {
    return At<void>(L::kConsoleList);
}

// Host function forms.
using AcceptJoinFn = int32_t(SK_HOST_MEMBER*)(void* netServer, HostJoinRequest* request);
using RefuseJoinFn = void(SK_HOST_MEMBER*)(void* netServer, void* peerAddress, int32_t reason);
using ReadJoinNicknameFn = void(SK_HOST_MEMBER*)(HostJoinRequest* request, char16_t* buffer,
                                                 int32_t size, int32_t flag);
using FindPlayerFn = HostPlayer* (*)(int32_t playerId);
using KickPlayerFn = void (*)(int32_t playerId);
using ConsoleListAddFn = void(SK_HOST_MEMBER*)(void* consoleList, void* commandPointerVariable);
using ConsoleRefreshFn = void (*)();
using WideStringPrepareFn = void(SK_HOST_MEMBER*)(HostWideString* string, int32_t first,
                                                  int32_t second);
using WideStringReserveFn = void(SK_HOST_MEMBER*)(HostWideString* string, int32_t size);
using WideStringReleaseFn = void(SK_HOST_MEMBER*)(HostWideString* string);
// Slot 0 of a console command's table: its name, called in the member form.
using CommandNameFn = const char*(SK_HOST_MEMBER*)(void* command);

}  // namespace

int32_t GetPlayerLimit() {
    return Field<int32_t>(GameData(), L::kGameDataPlayerLimit);
}

// No range is enforced. The value lands in the field that GetPlayerLimit reads, so after a limit
// of 127 the next LobbyLimitPlusOne returns 128.
void SetPlayerLimit(int32_t limit) {
    Field<int32_t>(GameData(), L::kGameDataPlayerLimit) = limit;
}

// A null pointer is passed on as it is; GetPlayerAddress tests for it before following the
// connection table.
const void* GetNetServer() {
    return NetServer();
}

int32_t HostAcceptJoin(HostJoinRequest* request) {
    return HostFunction<AcceptJoinFn>(L::kAcceptJoin)(NetServer(), request);
}

void HostRefuseJoin(void* peerAddress, int32_t reason) {
    HostFunction<RefuseJoinFn>(L::kRefuseJoin)(NetServer(), peerAddress, reason);
}

void HostReadJoinNickname(HostJoinRequest* request, char16_t* buffer, int32_t size, int32_t flag) {
    HostFunction<ReadJoinNicknameFn>(L::kReadJoinNickname)(request, buffer, size, flag);
}

HostPlayer* HostFindPlayer(int32_t playerId) {
    return HostFunction<FindPlayerFn>(L::kFindPlayer)(playerId);
}

// The pointer stored in the player is returned without copying the text, so it is good only while
// the host keeps that string.
const char16_t* GetPlayerNickname(const HostPlayer* player) {
    return Field<const char16_t*>(player, L::kPlayerNickname);
}

// Two host functions run in this order, both with the same id.
void HostKickPlayer(int32_t playerId) {
    HostFunction<KickPlayerFn>(L::kKickPlayerFirst)(playerId);
    HostFunction<KickPlayerFn>(L::kKickPlayerSecond)(playerId);
}

void HostConsoleListAdd(void* commandPointerVariable) {
    HostFunction<ConsoleListAddFn>(L::kConsoleListAdd)(ConsoleList(), commandPointerVariable);
}

void** GetConsoleCommands() {
    return Field<void**>(ConsoleList(), L::kConsoleListCommands);
}

// Gives the address of the count, not its value, so a caller can change the host's own count in
// place.
int32_t* GetConsoleCommandCount() {
    return &Field<int32_t>(ConsoleList(), L::kConsoleListCount);
}

uint32_t GetCommandTableAddress(const void* command) {
    return Field<uint32_t>(command, 0);
}

// The first word of the command points to its function table. Slot 0 is host code and receives the
// command as its object, so the command must still be alive.
const char* GetCommandName(void* command) {
    auto* table = Field<CommandNameFn*>(command, 0);
    return table[0](command);
}

void HostConsoleRefreshA() {
    HostFunction<ConsoleRefreshFn>(L::kConsoleRefreshA)();
}

void HostConsoleRefreshB() {
    HostFunction<ConsoleRefreshFn>(L::kConsoleRefreshB)();
}

char16_t* GetSharedEmptyWideString() {
    return *At<char16_t*>(L::kSharedEmptyWideString);
}

void HostWideStringPrepare(HostWideString* string, int32_t first, int32_t second) {
    HostFunction<WideStringPrepareFn>(L::kWideStringPrepare)(string, first, second);
}

void HostWideStringReserve(HostWideString* string, int32_t size) {
    HostFunction<WideStringReserveFn>(L::kWideStringReserve)(string, size);
}

void HostWideStringRelease(HostWideString* string) {
    HostFunction<WideStringReleaseFn>(L::kWideStringRelease)(string);
}

// A plain copy that does not test whether the range is mapped; HostBytesEqual asks IsReadable
// first for that reason.
void ReadHostMemory(uint32_t address, void* out, size_t size) {
    std::memcpy(out, At<const void>(address), size);
}

// Stores directly, without WriteProcessMemory, so the page must already be writable.
// RunLobbyRoutine checks its window by unsigned subtraction: 0x45000010 gives 0x10 and is stored
// to, while 0x44FFFFFF wraps to 0xFFFFFFFF and is skipped.
void StoreHostWord(uint32_t address, uint32_t value) {
    *At<volatile uint32_t>(address) = value;
}

}  // namespace seatkeeper::host
