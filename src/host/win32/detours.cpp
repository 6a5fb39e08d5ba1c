// The plug-in's entry points as patched host code reaches them, and their addresses for the
// patch writer.
//
// ReadyDetour, LobbyDetour and LobbyPushDetour are entered by jumps in the middle of host or
// lobby-module code and must leave every register and the stack exactly as their contracts say,
// so they are written in assembly. The assembly sits in a function that is never called: its
// only purpose is to hand the fixed host facts of host_layout.h to the assembler as immediate
// operands, so the numbers stay in that one table. The code itself goes into a section of its
// own and is reached only through the labels it defines.
//
// Absolute host addresses are reached through a register (mov + jmp reg), never by a direct
// rel32 jump: the library may be relocated, and a rel32 to a fixed address would not follow.
#include <cstdint>

#include "admission/admission.h"
#include "host/host.h"
#include "host/host_layout.h"
#include "host/patches.h"

// Host and module code cannot take a C++ exception: every function of the plug-in that patched
// code reaches lets none out (host/entry_point.h).
static_assert(noexcept(seatkeeper::admission::HandleJoinRequest(nullptr)));
static_assert(noexcept(seatkeeper::host::PatchLobbyModule()));
static_assert(noexcept(seatkeeper::host::LobbyLimitPlusOne()));

// Labels defined by the assembly below; declared only to take their addresses.
extern "C" void ReadyDetour() __asm__("ReadyDetour");
extern "C" void LobbyDetour() __asm__("LobbyDetour");
extern "C" void LobbyPushDetour() __asm__("LobbyPushDetour");

// The join call at 0x6185E8 pushes one argument and expects the callee to remove it, a result
// in EAX and EBX, ESI, EDI and EBP preserved: the stdcall form gives exactly that, and the
// portable handler behind it needs to know nothing about registers.
// The handler lets no exception out (host/entry_point.h).
extern "C" __attribute__((stdcall)) int32_t HandleJoinRequestEntry(
    seatkeeper::host::HostJoinRequest* request) noexcept __asm__("HandleJoinRequestEntry");

extern "C" __attribute__((stdcall)) int32_t HandleJoinRequestEntry(
    seatkeeper::host::HostJoinRequest* request) noexcept {
    return seatkeeper::admission::HandleJoinRequest(request);
}

namespace seatkeeper::host {

namespace {

namespace L = layout;

// The carrier lives in a section of its own, so the assembly can switch back to it by name
// (the PE assembler keeps no section stack).
[[gnu::used, gnu::noinline, gnu::section(".text$sk_detour_carrier")]] void DetourCode() {
    __asm__ volatile(
        ".section .text$sk_detours,\"x\"\n"

        // Entered by the jump at the ready point: the flag is set, then the work of the host
        // bytes that the jump overwrote is redone (EAX = 127, ESP lowered by 16) and the host
        // goes on after them. EDX and the flags change.
        "  .p2align 4\n"
        "  .globl ReadyDetour\n"
        "ReadyDetour:\n"
        "  movb $1, %c[ready]\n"
        "  movl %[readyValue], %%eax\n"
        "  subl %[readyStackDrop], %%esp\n"
        "  movl %[readyContinue], %%edx\n"
        "  jmp *%%edx\n"

        // Entered by the jump at the lobby-service point with EAX addressing a host object: the
        // overwritten load is redone, the lobby routine runs (cdecl; it may change ECX, EDX and
        // the flags, which the host does not rely on here), and EAX is restored.
        "  .p2align 4\n"
        "  .globl LobbyDetour\n"
        "LobbyDetour:\n"
        "  movl %c[lobbyField](%%eax), %%eax\n"
        "  pushl %%eax\n"
        "  call %P[patchLobby]\n"
        "  popl %%eax\n"
        "  movl %[lobbyContinue], %%edx\n"
        "  jmp *%%edx\n"

        // Entered by the jump at the module's push site: 128 goes in place of the value at
        // ESI+8, then the value at ESI+4 as the module pushed it. ECX changes.
        "  .p2align 4\n"
        "  .globl LobbyPushDetour\n"
        "LobbyPushDetour:\n"
        "  pushl %[pushedLimit]\n"
        "  pushl %c[pushedField](%%esi)\n"
        "  movl %[pushContinue], %%ecx\n"
        "  jmp *%%ecx\n"

        ".section .text$sk_detour_carrier,\"x\"\n"
        :
        : [ready] "i"(&ServerReady), [readyValue] "i"(L::kReadyLoadedValue),
          [readyStackDrop] "i"(L::kReadyStackDrop), [readyContinue] "i"(L::kReadyContinue),
          [lobbyField] "i"(L::kLobbyObjectField), [patchLobby] "i"(&PatchLobbyModule),
          [lobbyContinue] "i"(L::kLobbyContinue), [pushedLimit] "i"(L::kLobbyPushedLimit),
          [pushedField] "i"(L::kLobbyPushedField), [pushContinue] "i"(L::kLobbyPushContinue));
}

uint32_t AddressOf(const void* entry) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry));
}

}  // namespace

uint32_t DetourAddress(Detour detour) {
    switch (detour) {
        case Detour::HandleJoinRequest:
            return AddressOf(reinterpret_cast<const void*>(&HandleJoinRequestEntry));
        case Detour::ReadyDetour:
            return AddressOf(reinterpret_cast<const void*>(&ReadyDetour));
        case Detour::LobbyDetour:
            return AddressOf(reinterpret_cast<const void*>(&LobbyDetour));
        case Detour::LobbyLimitPlusOne:
            // No arguments, result in EAX, ECX/EDX/flags free: the ordinary cdecl function.
            return AddressOf(reinterpret_cast<const void*>(&LobbyLimitPlusOne));
        case Detour::LobbyPushDetour:
            return AddressOf(reinterpret_cast<const void*>(&LobbyPushDetour));
    }
    return 0;
}

}  // namespace seatkeeper::host
