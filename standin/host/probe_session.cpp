#include "standin/host/probe_session.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "standin/host/host_code.h"
#include "standin/host/host_image.h"

namespace seatkeeper::standin {

namespace layout = host::layout;

namespace {

void Line(const std::string& text) {
    std::printf("host: %s\n", text.c_str());
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

template <typename T>
void Store(unsigned char* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

template <typename T>
T Load(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::string Narrow(const char16_t* text) {
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text) {
        narrow += static_cast<char>(*text);
    }
    return narrow;
}

// --- A small host: a limit, players with the lowest free id, the console list, wide strings. ---

constexpr uint32_t kNicknameOffset = 0x10;  // where this host keeps a request's nickname
constexpr int32_t kFirstLimit = 16;
constexpr size_t kConnections = 256;

class ProbeModel : public HostOperations {
  public:
    ProbeModel() {
        // The host's own code at the sites: the call the join routine makes, the ready point
        // (sub esp, 16; push 127; pop eax; nop), the lobby-service point's load, the limit cap,
        // the join-time site (mov eax, 0), the two limit loads of the word at 0x45000100, and
        // the lobby module's call of its own function (mov eax, 64; ret) and its two pushes.
        Place(layout::kJoinCallSite, {layout::kCallOpcode});
        WriteHostWord(layout::kJoinCallSite + 1, layout::kAcceptJoin - layout::kJoinCallSite - 5);
        Place(layout::kReadySite, {0x83, 0xEC, 0x10, 0x6A, 0x7F, 0x58, 0x90});
        Place(layout::kLobbySite, {0x8B, 0x80, 0xAC, 0x01, 0x00, 0x00});
        Place(layout::kPlayerLimitSite, {0x83, 0xF9, 0x20, 0x7E, 0x03, 0x6A, 0x20, 0x59});
        Place(layout::kJoinTimeSite, {0xB8, 0x00, 0x00, 0x00, 0x00});
        for (uint32_t site : layout::kLimitLoadSites) {
            Place(site, {0x8B, 0x35, 0x00, 0x01, 0x00, 0x45});
        }
        WriteHostWord(layout::kLimitWordWindowBase + 0x100, 32);
        Place(layout::kLobbyOwnFunction, {0xB8, 0x40, 0x00, 0x00, 0x00, 0xC3});
        WriteHostBytes(layout::kLobbyCallSite, layout::kLobbyCallExpected,
                       sizeof layout::kLobbyCallExpected);
        WriteHostBytes(layout::kLobbyPushSite, layout::kLobbyPushExpected,
                       sizeof layout::kLobbyPushExpected);

        // The objects and the globals that reach them.
        Store<int32_t>(gameData_ + layout::kGameDataPlayerLimit, kFirstLimit);
        Store<void**>(netServer_ + layout::kNetServerConnectionTable, connections_);
        WriteHostWord(layout::kGameDataPointer, reinterpret_cast<uint32_t>(gameData_));
        WriteHostWord(layout::kNetServerPointer, reinterpret_cast<uint32_t>(netServer_));
        WriteHostWord(layout::kSharedEmptyWideString, reinterpret_cast<uint32_t>(emptyText_));
        unsigned char* list = HostObjectAt<unsigned char>(layout::kConsoleList);
        Store<void**>(list + layout::kConsoleListCommands, commands_);
        Store<int32_t>(list + layout::kConsoleListCount, 0);
    }

    int32_t Limit() const { return Load<int32_t>(gameData_ + layout::kGameDataPlayerLimit); }

    int32_t AcceptJoin(host::HostJoinRequest* request) override {
        std::string nickname =
            Narrow(reinterpret_cast<const char16_t*>(request->bytes + kNicknameOffset));
        int32_t limit = Limit();
        if (static_cast<int32_t>(players_.size()) >= limit) {
            Line("turned away " + nickname + ", server full (limit " + std::to_string(limit) + ")");
            return 0;
        }
        int32_t id = 1;
        while (players_.count(id) != 0) {
            ++id;
        }
        Player& player = players_[id];
        player.nickname =
            std::u16string(reinterpret_cast<const char16_t*>(request->bytes + kNicknameOffset));
        Store<const char16_t*>(player.object + layout::kPlayerNickname, player.nickname.c_str());
        std::memcpy(player.connection + layout::kConnectionAddress,
                    request->bytes + layout::kJoinRequestAddress, sizeof(uint32_t));
        connections_[id] = player.connection;
        Line("admitted " + nickname + " as player " + std::to_string(id) + " (limit " +
             std::to_string(limit) + ")");
        return 1;
    }
    void RefuseJoin(void* peerAddress, int32_t reason) override {
        Line("refused peer at " + Hex(reinterpret_cast<uint32_t>(peerAddress)) + " (reason " +
             std::to_string(reason) + ")");
    }
    void ReadJoinNickname(host::HostJoinRequest* request, char16_t* buffer, int32_t size,
                          int32_t) override {
        const auto* nickname = reinterpret_cast<const char16_t*>(request->bytes + kNicknameOffset);
        int32_t i = 0;
        for (; i + 1 < size && nickname[i] != 0; ++i) {
            buffer[i] = nickname[i];
        }
        buffer[i] = 0;
    }
    host::HostPlayer* FindPlayer(int32_t playerId) override {
        auto found = players_.find(playerId);
        return found != players_.end() ? reinterpret_cast<host::HostPlayer*>(found->second.object)
                                       : nullptr;
    }
    void KickPlayerFirst(int32_t playerId) override { kicking_ = playerId; }
    void KickPlayerSecond(int32_t playerId) override {
        auto found = players_.find(playerId);
        if (kicking_ != playerId || found == players_.end()) {
            Line("kick of player " + std::to_string(playerId) + " not as the host does it");
            return;
        }
        Line("kicked player " + std::to_string(playerId) + " (" +
             Narrow(found->second.nickname.c_str()) + ")");
        connections_[playerId] = nullptr;
        players_.erase(found);
    }
    void ConsoleListAdd(void* commandPointerVariable) override {
        unsigned char* list = HostObjectAt<unsigned char>(layout::kConsoleList);
        int32_t count = Load<int32_t>(list + layout::kConsoleListCount);
        commands_[count] = *static_cast<void**>(commandPointerVariable);
        Store<int32_t>(list + layout::kConsoleListCount, count + 1);
    }
    void ConsoleRefreshA() override {}
    void ConsoleRefreshB() override {}
    void WideStringPrepare(host::HostWideString*, int32_t, int32_t) override {}
    void WideStringReserve(host::HostWideString* string, int32_t size) override {
        buffers_.push_back(std::make_unique<char16_t[]>(size + 1));
        string->text = buffers_.back().get();
    }
    void WideStringRelease(host::HostWideString* string) override { string->text = emptyText_; }
    void JoinTime() override { ++joinTimeCalls_; }
    int JoinTimeCalls() const { return joinTimeCalls_; }

    // The operator types line: the command word up to the first blank, the rest its argument.
    void Console(const std::string& line) {
        using TextSlot = const char*(__attribute__((thiscall))*)(void*);
        using ExecuteSlot = void(__attribute__((thiscall))*)(void*, const char*);
        size_t blank = line.find(' ');
        std::string word = line.substr(0, blank);
        const char* arguments = blank == std::string::npos ? nullptr : line.c_str() + blank + 1;
        int32_t count = Load<int32_t>(HostObjectAt<unsigned char>(layout::kConsoleList) +
                                      layout::kConsoleListCount);
        for (int32_t i = 0; i < count; ++i) {
            void* command = commands_[i];
            void* const* table = *static_cast<void* const* const*>(command);
            const char* name = reinterpret_cast<TextSlot>(table[0])(command);
            const char* alias = reinterpret_cast<TextSlot>(table[1])(command);
            if (word == name || (alias != nullptr && word == alias)) {
                reinterpret_cast<ExecuteSlot>(table[3])(command, arguments);
                return;
            }
        }
        Line("unknown command " + word);
    }

  private:
    struct Player {
        std::u16string nickname;
        alignas(4) unsigned char object[layout::kPlayerNickname + sizeof(void*)] = {};
        alignas(4) unsigned char connection[layout::kConnectionAddress + sizeof(uint32_t)] = {};
    };

    static void Place(uint32_t address, std::initializer_list<uint8_t> bytes) {
        WriteHostBytes(address, bytes.begin(), bytes.size());
    }

    alignas(4) unsigned char gameData_[layout::kGameDataPlayerLimit + sizeof(int32_t)] = {};
    alignas(4) unsigned char netServer_[layout::kNetServerConnectionTable + sizeof(void*)] = {};
    void* connections_[kConnections] = {};
    void* commands_[16] = {};
    char16_t emptyText_[1] = {0};
    std::map<int32_t, Player> players_;
    std::vector<std::unique_ptr<char16_t[]>> buffers_;
    int32_t kicking_ = 0;
    int joinTimeCalls_ = 0;
};

// --- A small environment: a tick count that sleeps advance, one reverse name, in-process code
// writes with the open / write once / close protocol checked. ---

class ProbeEnvironment : public platform::native::Environment {
  public:
    static constexpr uint32_t kProcessId = 4242;

    uint32_t GetTickCount() override { return tick_; }
    void Sleep(uint32_t milliseconds) override { tick_ += milliseconds; }
    const char* GetHostByAddr(uint32_t addressNetworkOrder) override {
        return addressNetworkOrder == 0x0100007F ? "localhost.probe" : nullptr;
    }
    int MessageBoxA(const char* text, const char* caption, uint32_t) override {
        Line(std::string("message box \"") + caption + "\": " + text);
        return 1;
    }
    platform::LibraryHandle LoadLibraryA(const char*) override { return nullptr; }
    void* GetProcAddress(platform::LibraryHandle, const char*) override { return nullptr; }
    // The thread runs to its end before the call returns, so the output keeps one order.
    platform::ThreadHandle CreateThread(platform::ThreadFunction function) override {
        HANDLE thread = ::CreateThread(nullptr, 0, function, nullptr, 0, nullptr);
        WaitForSingleObject(thread, INFINITE);
        threads_.push_back(thread);
        return thread;
    }
    uint32_t GetCurrentProcessId() override { return kProcessId; }
    platform::ProcessHandle OpenProcess(uint32_t access, bool inherit,
                                        uint32_t processId) override {
        if (access != 0x1F0FFF || inherit || processId != kProcessId) {
            Fault("OpenProcess with access " + Hex(access) + ", process " +
                  std::to_string(processId));
            return nullptr;
        }
        auto handle = reinterpret_cast<platform::ProcessHandle>(0x7EED0000 + 4 * ++opened_);
        handles_[handle] = 0;
        return handle;
    }
    bool WriteProcessMemory(platform::ProcessHandle process, uint32_t address, const void* data,
                            size_t size) override {
        auto found = handles_.find(process);
        if (found == handles_.end() || found->second++ != 0) {
            Fault("a write without a handle of its own at " + Hex(address));
        }
        if (!IsHostMemory(address, size)) {
            Fault("a write outside host memory at " + Hex(address));
            return false;
        }
        WriteHostBytes(address, data, size);
        ++writes_;
        return true;
    }
    bool CloseHandle(platform::ProcessHandle handle) override {
        if (handles_.erase(handle) != 0) {
            return true;
        }
        for (HANDLE thread : threads_) {
            if (thread == handle) {
                return ::CloseHandle(thread) != FALSE;
            }
        }
        Fault("CloseHandle of an unknown handle");
        return false;
    }
    platform::LocalTime GetLocalTime() override { return {2009, 1, 18, 15, 50, 45}; }

    void Summary() const {
        Line("code writes " + std::to_string(writes_) + ", handles left open " +
             std::to_string(handles_.size()));
    }

  private:
    void Fault(const std::string& text) { Line("write protocol broken: " + text); }

    uint32_t tick_ = 1000;
    uint32_t opened_ = 0;
    int writes_ = 0;
    std::map<platform::ProcessHandle, int> handles_;
    std::vector<HANDLE> threads_;
};

void ShowBytes(const StandinHost& host, uint32_t address, size_t size) {
    std::string text = "bytes at " + Hex(address) + ":";
    for (uint8_t byte : host.Bytes(address, size)) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", byte);
        text += hex;
    }
    Line(text);
}

void Join(StandinHost& host, const char* nickname, uint32_t addressNetworkOrder) {
    host::HostJoinRequest request = {};
    for (size_t i = 0; nickname[i] != 0; ++i) {
        Store<char16_t>(request.bytes + kNicknameOffset + 2 * i, nickname[i]);
    }
    Store<uint32_t>(request.bytes + layout::kJoinRequestAddress, addressNetworkOrder);
    int32_t result = host.Join(&request);
    Line(std::string("join of ") + nickname + " answered " + std::to_string(result));
}

// Another module's console command: its table's address first, as a command object starts.
struct ForeignCommand {
    uint32_t table;
    const char* name;
};

bool Session(StandinHost& host, const std::string& probe, const StandinHost::LoadOptions& options) {
    Line("session with " + probe.substr(probe.find_last_of("\\/") + 1) +
         (options.hooksPresent ? "" : ", no Hooks.dll"));
    host.ClearMemory();
    ProbeModel model;
    ProbeEnvironment environment;
    host.BeginSession(model, environment);
    std::string error;
    if (!host.LoadPlugin(probe, options, &error)) {
        Line("error: " + error);
        return false;
    }
    ForeignCommand foreign = {kForeignModuleRange.base + 0x100, "other-plimit"};
    if (!host.PlaceCommandTable(
            foreign.table, [](void* self) { return static_cast<ForeignCommand*>(self)->name; })) {
        Line("error: no command table at " + Hex(foreign.table));
        return false;
    }
    ForeignCommand* foreignPointer = &foreign;
    model.ConsoleListAdd(&foreignPointer);

    ShowBytes(host, layout::kJoinCallSite, 5);
    Join(host, "Early", 0x0100000A);  // before start-up: the host's own acceptance
    Line("start-up callbacks " + std::to_string(host.FireStartUp()));
    Join(host, "Alice", 0x0200000A);  // through the join detour, not yet ready
    host.PassReadyPoint();
    Join(host, "Bob", 0x0300000A);  // ready: the join-time call is written first
    ShowBytes(host, layout::kJoinTimeSite, 5);
    RoutineRun joinTime = host.Run(routine::kJoinTime, SentinelState());
    Line("join-time site reached its function " + std::to_string(model.JoinTimeCalls()) +
         " time(s), ESP change " +
         std::to_string(static_cast<int32_t>(joinTime.left.esp - joinTime.entered.esp)));

    const uint32_t channel[3] = {0, 4, 8};
    StandinHost::LobbyCheck before = host.RunLobbyCheck(channel);
    Line("lobby limit " + std::to_string(before.limit) + ", pushed " +
         std::to_string(before.pushedFirst) + " " + std::to_string(before.pushedSecond));
    host.PassLobbyPoint();
    ShowBytes(host, layout::kLimitLoadSites[0], 6);
    StandinHost::LobbyCheck after = host.RunLobbyCheck(channel);
    Line("lobby limit " + std::to_string(after.limit) + ", pushed " +
         std::to_string(after.pushedFirst) + " " + std::to_string(after.pushedSecond));

    model.Console("probe hello there");
    model.Console("pr");
    model.Console("other-plimit 5");
    model.Console("nothing");
    Line("level-load callbacks " + std::to_string(host.FireLevelLoad()));
    Line("frame callbacks " + std::to_string(host.FireFrame()));
    host.FireSerialHash(1, "0123456789abcdef0123456789abcdef");
    environment.Summary();
    host.EndSession();
    return true;
}

}  // namespace

int RunProbeSessions(StandinHost& host, const std::vector<std::string>& probes,
                     const std::string& workDir) {
    // Each session's hook library answers another version, so the plug-in is seen to reach the
    // library the stand-in set. A last session loads the first probe again without Hooks.dll.
    bool ok = true;
    double version = 1.04;
    for (const std::string& probe : probes) {
        ok = Session(host, probe, {workDir, true, version}) && ok;
        version += 0.01;
    }
    if (!probes.empty()) {
        ok = Session(host, probes.front(), {workDir, false, version}) && ok;
    }
    return ok ? 0 : 2;
}

}  // namespace seatkeeper::standin
