// A small plug-in that exercises the stand-in host the way a real plug-in uses its host: a
// message box while it loads, the hook library bound and its start-up callback registered at
// load, host code patched through the own process's memory writes, detours entered from the
// patched code, host operations called at their fixed addresses in their calling forms, the
// tick count, a thread that sleeps, and reverse lookups. Everything it sees it prints as
// "probe: ..." lines.
//
// PROBE_READY_STACK_DROP is how far its ready detour lowers ESP: 16 keeps the ready point's
// contract, any other value breaks it. With PROBE_WRITE_TWICE set, it writes the join-time call
// in two writes through one process handle, against the write protocol.
#include <winsock2.h>
// (winsock2.h first, as the system headers ask)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/hooks.h"
#include "host/host_layout.h"

#if !defined(PROBE_READY_STACK_DROP) || !defined(PROBE_WRITE_TWICE)
#error "PROBE_READY_STACK_DROP and PROBE_WRITE_TWICE must be defined"
#endif
#define PROBE_TEXT(x) #x
#define PROBE_NUMBER(x) PROBE_TEXT(x)

namespace layout = seatkeeper::host::layout;
namespace hooks = seatkeeper::hooks;

#define MEMBER __attribute__((thiscall))

// --- Values the detours' machine code reads, by name. ---
extern "C" {
uint8_t probeReady asm("probe_ready") = 0;
uint32_t probeReadyEax asm("probe_ready_eax") = layout::kReadyLoadedValue;
uint32_t probeReadyContinue asm("probe_ready_continue") = layout::kReadyContinue;
uint32_t probeLobbyField asm("probe_lobby_field") = layout::kLobbyObjectField;
uint32_t probeLobbyContinue asm("probe_lobby_continue") = layout::kLobbyContinue;
uint32_t probeLobbyPushed asm("probe_lobby_pushed") = layout::kLobbyPushedLimit;
uint32_t probeChannelOffset asm("probe_channel_offset") = 4;
uint32_t probeLobbyPushContinue asm("probe_lobby_push_continue") = layout::kLobbyPushContinue;
void ProbeReadyDetour() asm("probe_ready_detour");
void ProbeLobbyDetour() asm("probe_lobby_detour");
void ProbeLobbyPushDetour() asm("probe_lobby_push_detour");
// The lobby routine, called by the lobby detour.
void ProbePatchLobbyModule() asm("probe_patch_lobby_module");
}

// Ready: the flag, EAX = 127, ESP lowered, on at the host's next instruction through EDX.
asm(R"(
    .text
probe_ready_detour:
    movb $1, probe_ready
    movl probe_ready_eax, %eax
    subl $)" PROBE_NUMBER(PROBE_READY_STACK_DROP) R"(, %esp
    movl probe_ready_continue, %edx
    jmp *%edx
)");

// Lobby point: the overwritten load, the lobby routine with EAX saved, on at the host's next
// instruction.
asm(R"(
    .text
probe_lobby_detour:
    movl probe_lobby_field, %ecx
    movl (%eax,%ecx), %eax
    pushl %eax
    call probe_patch_lobby_module
    popl %eax
    jmp *probe_lobby_continue
)");

// Lobby module push site: 128 in place of its first push, then its second push.
asm(R"(
    .text
probe_lobby_push_detour:
    pushl probe_lobby_pushed
    movl probe_channel_offset, %ecx
    pushl (%esi,%ecx)
    jmp *probe_lobby_push_continue
)");

namespace {

template <typename T>
T HostWord(uint32_t address) {
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
                sizeof value);
    return value;
}

template <typename Function>
Function HostFunction(uint32_t address) {
    return reinterpret_cast<Function>(static_cast<uintptr_t>(address));
}

uint32_t Address(const void* pointer) {
    return reinterpret_cast<uint32_t>(pointer);
}

// One write of the own process's memory, as the host's system is asked for it.
void WriteOwnMemory(uint32_t address, const void* bytes, size_t size) {
    HANDLE process = OpenProcess(0x1F0FFF, FALSE, GetCurrentProcessId());
    WriteProcessMemory(process, reinterpret_cast<void*>(static_cast<uintptr_t>(address)), bytes,
                       size, nullptr);
    CloseHandle(process);
}

void WriteTransfer(uint8_t opcode, uint32_t site, uint32_t target) {
    uint32_t rel32 = target - site - 5;
    WriteOwnMemory(site, &opcode, 1);
    WriteOwnMemory(site + 1, &rel32, sizeof rel32);
}

int32_t PlayerLimit() {
    return HostWord<int32_t>(HostWord<uint32_t>(layout::kGameDataPointer) +
                             layout::kGameDataPlayerLimit);
}

// --- Host operations in their calling forms. ---
using AcceptJoinFn = int32_t(MEMBER*)(void* netServer, void* request);
using ReadJoinNicknameFn = void(MEMBER*)(void* request, char16_t* buffer, int32_t size,
                                         int32_t flag);
using WideStringPrepareFn = void(MEMBER*)(void* string, int32_t first, int32_t second);
using WideStringReserveFn = void(MEMBER*)(void* string, int32_t size);
using WideStringReleaseFn = void(MEMBER*)(void* string);
using ConsoleListAddFn = void(MEMBER*)(void* list, void* commandPointerVariable);
using FindPlayerFn = void* (*)(int32_t playerId);
using KickFn = void (*)(int32_t playerId);

// The nickname of a join request, through a host wide string.
void ReadNickname(void* request, char* out, size_t size) {
    char16_t* text = HostWord<char16_t*>(layout::kSharedEmptyWideString);
    HostFunction<WideStringPrepareFn>(layout::kWideStringPrepare)(&text, 0, 1);
    HostFunction<WideStringReserveFn>(layout::kWideStringReserve)(&text, 256);
    HostFunction<ReadJoinNicknameFn>(layout::kReadJoinNickname)(request, text, 256, 1);
    size_t i = 0;
    for (; i + 1 < size && text[i] != 0; ++i) {
        out[i] = static_cast<char>(text[i]);
    }
    out[i] = '\0';
    HostFunction<WideStringReleaseFn>(layout::kWideStringRelease)(&text);
}

// The join detour: the argument removed by the callee, the result in EAX.
int32_t __attribute__((stdcall)) JoinDetour(void* request) {
    if (probeReady && PROBE_WRITE_TWICE) {
        HANDLE process = OpenProcess(0x1F0FFF, FALSE, GetCurrentProcessId());
        void* site = reinterpret_cast<void*>(static_cast<uintptr_t>(layout::kJoinTimeSite));
        WriteProcessMemory(process, site, layout::kJoinTimeBytes, 1, nullptr);
        WriteProcessMemory(process, static_cast<char*>(site) + 1, layout::kJoinTimeBytes + 1,
                           sizeof layout::kJoinTimeBytes - 1, nullptr);
        CloseHandle(process);
    } else if (probeReady) {
        WriteOwnMemory(layout::kJoinTimeSite, layout::kJoinTimeBytes,
                       sizeof layout::kJoinTimeBytes);
    }
    char nickname[64];
    ReadNickname(request, nickname, sizeof nickname);
    int32_t result = HostFunction<AcceptJoinFn>(layout::kAcceptJoin)(
        HostWord<void*>(layout::kNetServerPointer), request);
    std::printf("probe: join of %s answered %ld\n", nickname, static_cast<long>(result));
    return result;
}

int32_t LobbyLimitPlusOne() {
    return PlayerLimit() + 1;
}

// --- A console command of the probe's own: five member slots. ---
struct ProbeCommand {
    void* const* table;
};
const char* MEMBER CommandName(ProbeCommand*) {
    return "probe";
}
const char* MEMBER CommandAlias(ProbeCommand*) {
    return "pr";
}
const char* MEMBER CommandHelp(ProbeCommand*) {
    return "PROBE - prints its argument.";
}
void MEMBER CommandExecute(ProbeCommand*, const char* arguments) {
    std::printf("probe: command run with \"%s\"\n", arguments != nullptr ? arguments : "(none)");
}
void MEMBER CommandDestroy(ProbeCommand*) {}
void* const commandTable[] = {
    reinterpret_cast<void*>(&CommandName),    reinterpret_cast<void*>(&CommandAlias),
    reinterpret_cast<void*>(&CommandHelp),    reinterpret_cast<void*>(&CommandExecute),
    reinterpret_cast<void*>(&CommandDestroy),
};
ProbeCommand command = {commandTable};

// --- Hook callbacks. ---
// At a level load: the console list's commands by the name their table's first slot answers,
// with the address of the table, as a plug-in looks for other modules' commands.
void LevelLoad() noexcept {
    using NameSlot = const char*(MEMBER*)(void* self);
    const uint32_t list = layout::kConsoleList;
    void* const* commands = HostWord<void* const*>(list + layout::kConsoleListCommands);
    int32_t count = HostWord<int32_t>(list + layout::kConsoleListCount);
    std::printf("probe: level load, commands:");
    for (int32_t i = 0; i < count; ++i) {
        void* const* table = *static_cast<void* const* const*>(commands[i]);
        const char* name = reinterpret_cast<NameSlot>(table[0])(commands[i]);
        std::printf(" %s%s", name, Address(table) >= layout::kForeignModuleBase ? "(foreign)" : "");
    }
    std::printf("\n");
}
void Frame() noexcept {
    std::printf("probe: frame, tick %lu\n", GetTickCount());
}

void SerialHash(void* record) noexcept {
    auto* bytes = static_cast<unsigned char*>(record);
    int32_t playerId;
    const char* serial;
    std::memcpy(&playerId, bytes + layout::kSerialRecordPlayerId, sizeof playerId);
    std::memcpy(&serial, bytes + layout::kSerialRecordSerial, sizeof serial);
    void* player = HostFunction<FindPlayerFn>(layout::kFindPlayer)(playerId);
    const char16_t* nickname =
        player != nullptr ? HostWord<const char16_t*>(Address(player) + layout::kPlayerNickname)
                          : u"(no player)";
    char narrow[64];
    size_t i = 0;
    for (; i + 1 < sizeof narrow && nickname[i] != 0; ++i) {
        narrow[i] = static_cast<char>(nickname[i]);
    }
    narrow[i] = '\0';
    std::printf("probe: serial of player %ld (%s): %s\n", static_cast<long>(playerId), narrow,
                serial);
    HostFunction<KickFn>(layout::kKickPlayerFirst)(playerId);
    HostFunction<KickFn>(layout::kKickPlayerSecond)(playerId);
}

// A thread of the probe's own: it sleeps, then looks an address up.
DWORD WINAPI LookupThread(void*) {
    uint32_t start = GetTickCount();
    Sleep(1000);
    uint32_t address = 0x0100007F;  // 127.0.0.1 in network byte order
    hostent* entry = gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
    std::printf("probe: thread slept %lu ms, 127.0.0.1 is %s\n",
                static_cast<unsigned long>(GetTickCount() - start),
                entry != nullptr ? entry->h_name : "(no name)");
    return 0;
}

template <typename Function>
Function Entry(HMODULE library, hooks::EntryPoint entryPoint) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(library, hooks::kEntryPointNames[entryPoint])));
}

HMODULE hookLibrary = nullptr;

void StartUp() noexcept {
    Entry<hooks::RegisterVoidHookFn>(hookLibrary, hooks::kRegisterLoadLevelHook)(&LevelLoad);
    Entry<hooks::RegisterVoidHookFn>(hookLibrary, hooks::kRegisterFrameHook)(&Frame);
    Entry<hooks::RegisterSerialHashHookFn>(hookLibrary,
                                           hooks::kRegisterSerialHashHook)(&SerialHash);

    WriteTransfer(layout::kCallOpcode, layout::kJoinCallSite,
                  Address(reinterpret_cast<void*>(&JoinDetour)));
    WriteTransfer(layout::kJumpOpcode, layout::kReadySite,
                  Address(reinterpret_cast<void*>(&ProbeReadyDetour)));
    WriteTransfer(layout::kJumpOpcode, layout::kLobbySite,
                  Address(reinterpret_cast<void*>(&ProbeLobbyDetour)));

    ProbeCommand* pointer = &command;
    HostFunction<ConsoleListAddFn>(layout::kConsoleListAdd)(
        reinterpret_cast<void*>(static_cast<uintptr_t>(layout::kConsoleList)), &pointer);

    HANDLE thread = CreateThread(nullptr, 0, &LookupThread, nullptr, 0, nullptr);
    CloseHandle(thread);
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::printf(
        "probe: started at tick %lu, local time %04u-%02u-%02u %02u:%02u:%02u, weekday %u\n",
        GetTickCount(), now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
        now.wDayOfWeek);
}

// --- Static initialisation, while the library is being loaded. ---
struct Load {
    Load() {
        MessageBoxA(nullptr, "probe is loading", "PROBE", MB_OK);
        // Only a hook library in the working directory counts.
        FILE* file = std::fopen(hooks::kLibraryName, "rb");
        if (file == nullptr) {
            std::printf("probe: no Hooks.dll in the working directory\n");
            return;
        }
        std::fclose(file);
        hookLibrary = LoadLibraryA(hooks::kLibraryName);
        double version = Entry<hooks::GetVersionFn>(hookLibrary, hooks::kGetVersion)();
        std::printf("probe: hook library version %.2f\n", version);
        Entry<hooks::RegisterVoidHookFn>(hookLibrary, hooks::kRegisterFDSStartUpHook)(&StartUp);
    }
} load;

}  // namespace

// The lobby routine: the limit-load rewrites, then the module's two sites when they hold the
// bytes expected.
extern "C" void ProbePatchLobbyModule() {
    for (uint32_t site : layout::kLimitLoadSites) {
        WriteOwnMemory(site, layout::kLimitLoadBytes, sizeof layout::kLimitLoadBytes);
    }
    bool expected =
        std::memcmp(reinterpret_cast<const void*>(static_cast<uintptr_t>(layout::kLobbyCallSite)),
                    layout::kLobbyCallExpected, sizeof layout::kLobbyCallExpected) == 0 &&
        std::memcmp(reinterpret_cast<const void*>(static_cast<uintptr_t>(layout::kLobbyPushSite)),
                    layout::kLobbyPushExpected, sizeof layout::kLobbyPushExpected) == 0;
    if (!expected) {
        std::printf("probe: lobby module not as expected\n");
        return;
    }
    WriteTransfer(layout::kCallOpcode, layout::kLobbyCallSite,
                  Address(reinterpret_cast<void*>(&LobbyLimitPlusOne)));
    WriteTransfer(layout::kJumpOpcode, layout::kLobbyPushSite,
                  Address(reinterpret_cast<void*>(&ProbeLobbyPushDetour)));
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
