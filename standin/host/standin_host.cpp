#include "standin/host/standin_host.h"

#include <windows.h>

#include <cstring>

#include "standin/hooks/back_channel.h"
#include "standin/host/cpu_harness.h"
#include "standin/host/host_code.h"
#include "standin/host/host_image.h"
#include "standin/host/imports.h"
#include "standin/host/intercepts.h"

namespace seatkeeper::standin {

namespace layout = host::layout;

namespace {

// The file the stand-in hook library is built as, beside the stand-in host program.
constexpr const char* kHookLibraryFile = "standin-hooks.dll";

// The object the lobby-service point loads a field of, with a value there of its own.
struct LobbyObject {
    unsigned char bytes[layout::kLobbyObjectField + sizeof(uint32_t)];
};
LobbyObject lobbyObject;
constexpr uint32_t kLobbyFieldValue = 0x1AC0FFEE;

std::string Folder(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return Folder(path);
}

std::string LastErrorText(const std::string& what) {
    return what + " (error " + std::to_string(GetLastError()) + ")";
}

// --- The slots of another module's command table: members of the command object. ---
StandinHost::CommandNameFn commandNameOf;

const char* __attribute__((thiscall)) ForeignName(void* self) {
    return commandNameOf ? commandNameOf(self) : "";
}
const char* __attribute__((thiscall)) ForeignAlias(void*) {
    return nullptr;
}
const char* __attribute__((thiscall)) ForeignHelp(void*) {
    return "";
}
void __attribute__((thiscall)) ForeignExecute(void*, const char*) {}
void __attribute__((thiscall)) ForeignDestroy(void*) {}

}  // namespace

StandinHost::StandinHost(LineSink lines) : lines_(std::move(lines)) {
    SetViolationSink([this](const std::string& text) { lines_("violation: " + text); });
}

bool StandinHost::Prepare(std::string* error) {
    if (!PrepareHostMemory(error)) {
        return false;
    }
    // Message boxes shown while the plug-in is being loaded come before its imports can be
    // rewritten: the system's own function is redirected.
    if (!InterceptMessageBoxes()) {
        *error = "MessageBoxA cannot be redirected";
        return false;
    }
    // A folder of the stand-in's own for the files it loads: the hook library and copies of
    // plug-ins loaded more than once. Nothing in a scenario's working directory stays in use.
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    ownFolder_ = std::string(temp) + "seatkeeper-standin-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(ownFolder_.c_str(), nullptr);
    hooksPath_ = ownFolder_ + "\\Hooks.dll";
    std::string built = ProgramFolder() + "\\" + kHookLibraryFile;
    if (!CopyFileA(built.c_str(), hooksPath_.c_str(), FALSE)) {
        *error = LastErrorText("cannot copy " + built);
        return false;
    }
    hooksModule_ = LoadLibraryA(hooksPath_.c_str());
    if (hooksModule_ == nullptr) {
        *error = LastErrorText("cannot load " + hooksPath_);
        return false;
    }
    return true;
}

void StandinHost::ClearMemory() {
    ClearHostMemory();
}

void StandinHost::BeginSession(HostOperations& operations,
                               platform::native::Environment& environment) {
    StandinEntries entries;
    FillOperationEntries(entries);
    entries.captureExit = CaptureExitAddress();
    for (const CodePiece& piece : HostCode(entries)) {
        WriteHostBytes(piece.address, piece.bytes.data(), piece.bytes.size());
    }
    SetHostOperations(&operations);
    SetInterceptEnvironment(&environment);
}

void StandinHost::EndSession() {
    if (auto reset = reinterpret_cast<back_channel::ResetFn>(BackChannel(back_channel::kReset))) {
        reset();
    }
}

bool StandinHost::LoadPlugin(const std::string& path, const LoadOptions& options,
                             std::string* error) {
    CreateDirectoryA(options.workDir.c_str(), nullptr);
    if (!SetCurrentDirectoryA(options.workDir.c_str())) {
        *error = LastErrorText("cannot enter " + options.workDir);
        return false;
    }
    // The hook library is loaded from the stand-in's own folder; a plug-in's
    // LoadLibraryA("Hooks.dll") finds it loaded already, but only looks for it after finding the
    // file in the working directory.
    const std::string hooksInWorkDir = options.workDir + "\\Hooks.dll";
    if (options.hooksPresent) {
        if (!CopyFileA(hooksPath_.c_str(), hooksInWorkDir.c_str(), FALSE)) {
            *error = LastErrorText("cannot write " + hooksInWorkDir);
            return false;
        }
    } else {
        DeleteFileA(hooksInWorkDir.c_str());
    }
    if (auto reset = reinterpret_cast<back_channel::ResetFn>(BackChannel(back_channel::kReset))) {
        reset();
    }
    if (auto setVersion =
            reinterpret_cast<back_channel::SetVersionFn>(BackChannel(back_channel::kSetVersion))) {
        setVersion(options.hooksVersion);
    }

    // A library of the same name loaded earlier would be answered again: each later plug-in is
    // loaded from a copy of its own, so its static initialisation runs afresh.
    std::string loadPath = path;
    if (GetModuleHandleA(BaseName(path).c_str()) != nullptr || loads_ > 0) {
        std::string name = BaseName(path);
        size_t dot = name.rfind('.');
        loadPath = ownFolder_ + "\\" + name.substr(0, dot) + "-" + std::to_string(loads_) +
                   (dot == std::string::npos ? "" : name.substr(dot));
        if (!CopyFileA(path.c_str(), loadPath.c_str(), FALSE)) {
            *error = LastErrorText("cannot copy the plug-in to " + loadPath);
            return false;
        }
    }
    ++loads_;

    HMODULE plugin = LoadLibraryA(loadPath.c_str());
    if (plugin == nullptr) {
        *error = LastErrorText("cannot load " + loadPath);
        return false;
    }
    InterceptPluginImports(plugin);
    return true;
}

void* StandinHost::BackChannel(const char* name) const {
    return hooksModule_ != nullptr
               ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(hooksModule_), name))
               : nullptr;
}

int StandinHost::FireStartUp() {
    auto fire = reinterpret_cast<back_channel::FireFn>(BackChannel(back_channel::kFireStartUp));
    return fire != nullptr ? fire() : 0;
}

int StandinHost::FireLevelLoad() {
    auto fire = reinterpret_cast<back_channel::FireFn>(BackChannel(back_channel::kFireLevelLoad));
    return fire != nullptr ? fire() : 0;
}

int StandinHost::FireFrame() {
    auto fire = reinterpret_cast<back_channel::FireFn>(BackChannel(back_channel::kFireFrame));
    return fire != nullptr ? fire() : 0;
}

int StandinHost::FireSerialHash(int32_t playerId, const char* serial) {
    auto fire = reinterpret_cast<back_channel::FireSerialHashFn>(
        BackChannel(back_channel::kFireSerialHash));
    return fire != nullptr ? fire(playerId, serial) : 0;
}

int StandinHost::Registrations(int entryPoint) {
    auto count =
        reinterpret_cast<back_channel::RegistrationsFn>(BackChannel(back_channel::kRegistrations));
    return count != nullptr ? count(entryPoint) : 0;
}

void StandinHost::Report(const RoutineRun& run, const Contract& contract) {
    for (const std::string& fault : CheckContract(run, contract)) {
        lines_("violation: " + fault);
    }
}

int32_t StandinHost::Join(host::HostJoinRequest* request) {
    CpuState in = SentinelState();
    in.eax = reinterpret_cast<uint32_t>(request);
    RoutineRun run = RunHostRoutine(routine::kJoin, in);
    Report(run, JoinCallContract());
    return static_cast<int32_t>(run.left.eax);
}

void StandinHost::PassReadyPoint() {
    Report(RunHostRoutine(routine::kReady, SentinelState()), ReadyPointContract());
}

void StandinHost::PassLobbyPoint() {
    std::memcpy(lobbyObject.bytes + layout::kLobbyObjectField, &kLobbyFieldValue,
                sizeof kLobbyFieldValue);
    CpuState in = SentinelState();
    in.eax = reinterpret_cast<uint32_t>(&lobbyObject);
    Report(RunHostRoutine(routine::kLobby, in), LobbyPointContract(kLobbyFieldValue));
}

StandinHost::LobbyCheck StandinHost::RunLobbyCheck(const void* channelRecord) {
    LobbyCheck check{};
    RoutineRun call = RunHostRoutine(routine::kLobbyCall, SentinelState());
    Report(call, LobbyCallContract());
    check.limit = call.left.eax;

    CpuState in = SentinelState();
    in.esi = reinterpret_cast<uint32_t>(channelRecord);
    RoutineRun push = RunHostRoutine(routine::kLobbyPush, in);
    Report(push, LobbyPushContract());
    // The stack grows downwards: the word pushed first lies above the second.
    check.pushedFirst = push.left.stack[1];
    check.pushedSecond = push.left.stack[0];
    return check;
}

RoutineRun StandinHost::Run(uint32_t entry, const CpuState& in) {
    return RunHostRoutine(entry, in);
}

bool StandinHost::PlaceCommandTable(uint32_t tableAddress, CommandNameFn nameOf) {
    void* const table[] = {
        reinterpret_cast<void*>(&ForeignName),    reinterpret_cast<void*>(&ForeignAlias),
        reinterpret_cast<void*>(&ForeignHelp),    reinterpret_cast<void*>(&ForeignExecute),
        reinterpret_cast<void*>(&ForeignDestroy),
    };
    if (!IsHostMemory(tableAddress, sizeof table)) {
        return false;
    }
    commandNameOf = std::move(nameOf);
    WriteHostBytes(tableAddress, table, sizeof table);
    return true;
}

std::vector<uint8_t> StandinHost::Bytes(uint32_t address, size_t size) const {
    std::vector<uint8_t> bytes(size, 0);
    if (IsHostMemory(address, size)) {
        ReadHostBytes(address, bytes.data(), size);
    }
    return bytes;
}

uint32_t StandinHost::Word(uint32_t address) const {
    return IsHostMemory(address, sizeof(uint32_t)) ? ReadHostWord(address) : 0;
}

}  // namespace seatkeeper::standin
