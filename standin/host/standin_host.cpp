#include "standin/host/standin_host.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "standin/hooks/back_channel.h"
#include "standin/host/cpu_harness.h"
#include "standin/host/host_code.h"
#include "standin/host/host_image.h"
#include "standin/host/host_operations.h"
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

bool ProcessRuns(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) {
        return false;
    }
    DWORD status = 0;
    bool runs = GetExitCodeProcess(process, &status) && status == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}

std::string LastErrorText(const std::string& what) {
    return what + " (error " + std::to_string(GetLastError()) + ")";
}

// --- The table of another module's console command. The plug-in asks such a command only for
// its name, through the first slot; the command object is the host model's record of it. ---
const char* __attribute__((thiscall)) ForeignName(void* self) {
    return static_cast<sim::ForeignCommand*>(self)->name.c_str();
}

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
    // Those of earlier runs that have ended go.
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string prefix = "seatkeeper-standin-";
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(temp, ignored)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 &&
            !ProcessRuns(std::strtoul(name.c_str() + prefix.size(), nullptr, 10))) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
    ownFolder_ = std::string(temp) + prefix + std::to_string(GetCurrentProcessId());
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

sim::HostObjectStorage StandinHost::ObjectStorage() {
    sim::HostObjectStorage storage;
    storage.consoleList = HostObjectAt<unsigned char>(layout::kConsoleList);
    storage.sharedEmptyVariable = HostObjectAt<unsigned char>(layout::kSharedEmptyWideString);
    return storage;
}

sim::MemoryStorage StandinHost::MemoryStorage() {
    sim::MemoryStorage storage;
    storage.hostImage = HostObjectAt<unsigned char>(kHostImageRange.base);
    storage.lobbyModule = HostObjectAt<unsigned char>(kLobbyModuleRange.base);
    storage.limitWordModule = HostObjectAt<unsigned char>(kLimitWordModuleRange.base);
    storage.foreignModule = HostObjectAt<unsigned char>(kForeignModuleRange.base);
    return storage;
}

void StandinHost::BeginSession(sim::HostModel& model, platform::native::Environment& environment) {
    WriteHostWord(layout::kGameDataPointer, reinterpret_cast<uint32_t>(model.GameDataObject()));
    WriteHostWord(layout::kNetServerPointer, reinterpret_cast<uint32_t>(model.NetServerObject()));

    StandinEntries entries;
    FillOperationEntries(entries);
    entries.captureExit = CaptureExitAddress();
    for (const CodePiece& piece : HostCode(entries)) {
        WriteHostBytes(piece.address, piece.bytes.data(), piece.bytes.size());
    }

    // Another module's commands have their tables in the foreign module, wherever a scenario
    // puts them: every word there is the name slot, so a table starts at any address in it.
    const uint32_t nameSlot = reinterpret_cast<uint32_t>(&ForeignName);
    for (uint32_t offset = 0; offset < kForeignModuleRange.size; offset += sizeof nameSlot) {
        WriteHostWord(kForeignModuleRange.base + offset, nameSlot);
    }

    SetHostModel(&model);
    SetInterceptEnvironment(&environment);
    if (auto reset = reinterpret_cast<back_channel::ResetFn>(BackChannel(back_channel::kReset))) {
        reset();
    }
}

void StandinHost::EndSession() {
    if (auto reset = reinterpret_cast<back_channel::ResetFn>(BackChannel(back_channel::kReset))) {
        reset();
    }
    SetHostModel(nullptr);
}

void StandinHost::SetHookVersion(double version) {
    if (auto setVersion =
            reinterpret_cast<back_channel::SetVersionFn>(BackChannel(back_channel::kSetVersion))) {
        setVersion(version);
    }
}

bool StandinHost::PlaceHookLibrary(bool present, std::string* error) {
    // The hook library is loaded from the stand-in's own folder; a plug-in's
    // LoadLibraryA("Hooks.dll") finds it loaded already, but looks for it only after finding
    // the file in the current directory.
    const char* inCurrentDirectory = "Hooks.dll";
    if (!present) {
        DeleteFileA(inCurrentDirectory);
        return true;
    }
    if (!CopyFileA(hooksPath_.c_str(), inCurrentDirectory, FALSE)) {
        *error = LastErrorText("cannot write Hooks.dll into the current directory");
        return false;
    }
    return true;
}

bool StandinHost::LoadPlugin(const std::string& path, std::string* error) {
    // A library of the same name loaded earlier would be answered again: each later plug-in is
    // loaded from a copy of its own.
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

int StandinHost::JoinTimeCalls() const {
    return standin::JoinTimeCalls();
}

}  // namespace seatkeeper::standin
