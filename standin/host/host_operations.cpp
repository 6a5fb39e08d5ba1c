/*
 * Receives calls made in the host's own calling forms and passes them to whichever model is
 * installed. FillOperationEntries hands out the entries' addresses, and each call then reads the
 * shared pointer current, so a model can be swapped without filling them again. Member entries
 * check their object first, and report a wrong one through the violation sink even when no model
 * is set. Without a model, entries that return a value answer 0 or null.
 */
#include "standin/host/host_operations.h"

#include <cstdio>

#include "standin/host/host_code.h"
#include "standin/host/host_image.h"

namespace seatkeeper::standin {

namespace layout = host::layout;

namespace {

// Not owned: the model must outlive its use here, or be replaced through SetHostModel first.
sim::HostModel* current = nullptr;
int joinTimeCalls = 0;
std::function<void(const std::string&)> violationSink;

// The object a member operation must receive in ECX, when the host has it at a fixed address.
void CheckObject(const char* operation, const void* self, uint32_t expected) {
    if (reinterpret_cast<uintptr_t>(self) != expected) {
        char text[160];
        std::snprintf(text, sizeof text, "%s called with ECX = 0x%08X, not its object 0x%08X",
                      operation, static_cast<unsigned>(reinterpret_cast<uintptr_t>(self)),
                      static_cast<unsigned>(expected));
        // Only reports; the entry still goes on to the model, so a wrong object does not change
        // the operation's outcome.
        ReportViolation(text);
    }
}

uint32_t NetServer() {
    // Read afresh at each call, since the object's address is itself a word in host memory and may
    // change. While that word is 0, only a null ECX matches.
    return ReadHostWord(layout::kNetServerPointer);
}

// For operations whose object may lie anywhere, so that null is the one value known to be wrong.
void CheckNonNull(const char* operation, const void* self) {
    if (self == nullptr) {
        ReportViolation(std::string(operation) + " called with ECX = 0, not its object");
    }
}

// On a free function this puts the first parameter in ECX and makes the function pop the rest.
// Parameter lists must therefore match what callers push: RefuseJoinEntry removes 8 bytes for its
// two stack arguments, and a different count would leave the caller's stack pointer off.
#define SK_MEMBER __attribute__((thiscall))

// --- Entries in the host's calling forms: member operations take the object in ECX and remove
// their stack arguments; plain ones leave them to the caller. ---

int32_t SK_MEMBER AcceptJoinEntry(void* self, host::HostJoinRequest* request) {
    CheckObject("HostAcceptJoin", self, NetServer());
    return current != nullptr ? current->AcceptJoin(request) : 0;
}

void SK_MEMBER RefuseJoinEntry(void* self, void* peerAddress, int32_t reason) {
    CheckObject("HostRefuseJoin", self, NetServer());
    if (current != nullptr) {
        current->RefuseJoin(peerAddress, reason);
    }
}

void SK_MEMBER ReadJoinNicknameEntry(host::HostJoinRequest* self, char16_t* buffer, int32_t size,
                                     int32_t flag) {
    CheckNonNull("HostReadJoinNickname", self);
    // Unlike a CheckObject mismatch, a null object stops the call here, because self is what the
    // model would work on.
    if (current != nullptr && self != nullptr) {
        current->ReadJoinNickname(self, buffer, size, flag);
    }
}

host::HostPlayer* FindPlayerEntry(int32_t playerId) {
    // A null answer can mean that no model is set, as well as whatever the model itself answers
    // with null.
    return current != nullptr ? current->FindPlayer(playerId) : nullptr;
}

void KickPlayerFirstEntry(int32_t playerId) {
    if (current != nullptr) {
        current->KickPlayerFirst(playerId);
    }
}

void KickPlayerSecondEntry(int32_t playerId) {
    if (current != nullptr) {
        current->KickPlayerSecond(playerId);
    }
}

void SK_MEMBER ConsoleListAddEntry(void* self, void* commandPointerVariable) {
    // The list is an object at a constant address, so the expected value is that address itself,
    // not a word read from it as in NetServer.
    CheckObject("HostConsoleListAdd", self, layout::kConsoleList);
    if (current != nullptr) {
        current->ConsoleListAdd(commandPointerVariable);
    }
}

void ConsoleRefreshAEntry() {
    if (current != nullptr) {
        current->ConsoleRefreshA();
    }
}

void ConsoleRefreshBEntry() {
    if (current != nullptr) {
        current->ConsoleRefreshB();
    }
}

void SK_MEMBER WideStringPrepareEntry(host::HostWideString* self, int32_t first, int32_t second) {
    CheckNonNull("HostWideStringPrepare", self);
    if (current != nullptr && self != nullptr) {
        current->WideStringPrepare(self, first, second);
    }
}

void SK_MEMBER WideStringReserveEntry(host::HostWideString* self, int32_t size) {
    CheckNonNull("HostWideStringReserve", self);
    if (current != nullptr && self != nullptr) {
        current->WideStringReserve(self, size);
    }
}

void SK_MEMBER WideStringReleaseEntry(host::HostWideString* self) {
    CheckNonNull("HostWideStringRelease", self);
    if (current != nullptr && self != nullptr) {
        current->WideStringRelease(self);
    }
}

void JoinTimeEntry() {
    // Counted here without reaching the model, so calls count even while none is set.
    ++joinTimeCalls;
}

template <typename Function>
uint32_t AddressOf(Function* function) {
    // Compiles only where pointers are 32 bits wide, which the host's addresses require anyway.
    // The template parameter lets it take both thiscall and plain functions.
    return reinterpret_cast<uint32_t>(function);
}

}  // namespace

void SetHostModel(sim::HostModel* model) {
    current = model;
    // The count belongs to one model's time: read JoinTimeCalls before installing the next model
    // or null.
    joinTimeCalls = 0;
}

int JoinTimeCalls() {
    return joinTimeCalls;
}

void SetViolationSink(std::function<void(const std::string&)> sink) {
    // An empty function turns reporting off; ReportViolation then drops its text.
    violationSink = std::move(sink);
}

void ReportViolation(const std::string& text) {
    if (violationSink) {
        violationSink(text);
    }
}

void FillOperationEntries(StandinEntries& entries) {
    // The entries have internal linkage, so these addresses are how code outside this namespace
    // reaches them.
    entries.acceptJoin = AddressOf(&AcceptJoinEntry);
    entries.refuseJoin = AddressOf(&RefuseJoinEntry);
    entries.readJoinNickname = AddressOf(&ReadJoinNicknameEntry);
    entries.findPlayer = AddressOf(&FindPlayerEntry);
    entries.kickPlayerFirst = AddressOf(&KickPlayerFirstEntry);
    entries.kickPlayerSecond = AddressOf(&KickPlayerSecondEntry);
    entries.consoleListAdd = AddressOf(&ConsoleListAddEntry);
    entries.consoleRefreshA = AddressOf(&ConsoleRefreshAEntry);
    entries.consoleRefreshB = AddressOf(&ConsoleRefreshBEntry);
    entries.wideStringPrepare = AddressOf(&WideStringPrepareEntry);
    entries.wideStringReserve = AddressOf(&WideStringReserveEntry);
    entries.wideStringRelease = AddressOf(&WideStringReleaseEntry);
    entries.joinTime = AddressOf(&JoinTimeEntry);
}

}  // namespace seatkeeper::standin
