// The plug-in's work on the host's main thread at several lengths of the reserved list: the
// nickname lookup, the join decision, the serial check, the frame callback (idle, and removing
// many lapsed held-back joins or temporary slots at once) and the loader, each over a simulated
// host. References measured in the same run: one lookup of a folded key in a
// standard hash map, an empty call through a function pointer, and reading the same Nicks.cfg
// line by line with fgets.
//
// The plug-in's log lines are echoed to the standard output, so the program sends its standard
// output to the null device and writes the benchmark tables to the original one.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "admission/admission.h"
#include "console/level_load.h"
#include "console/nick_commands.h"
#include "figures.h"
#include "host/host_layout.h"
#include "host/patches.h"
#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"
#include "sim/harness/console_capture.h"
#include "sim/harness/scratch_folder.h"
#include "sim/host/native_backend.h"
#include "sim/host/simulated_hooks.h"

namespace seatkeeper::bench {
namespace {

constexpr const char* kAllowedSerial = "0123456789ABCDEF0123456789ABCDEF";
constexpr const char16_t* kLastNickname = u"Regular-Last";
constexpr const char16_t* kBannedNickname = u"Banned-Player";
constexpr const char16_t* kUnlistedNickname = u"Passer-By";
constexpr const char16_t* kRemoteNickname = u"Remote-Regular";
constexpr uint32_t kStartTick = 1000;

std::u16string Numbered(int64_t n) {
    return u"Regular-" + sim::WideText(std::to_string(n));
}

// A plug-in over a fresh simulated host whose reserved list holds `length` nicknames: the
// regulars, a banned one and, last, one admitted from 10.0.0.* with one listed serial.
class World {
  public:
    explicit World(int64_t length) {
        scratch_.Enter("sk-bench");
        manager_ = std::make_unique<reserved::SlotManager>();
        reserved::SetSlotManager(manager_.get());
        admission::SetHeldJoins(&held_);
        ServerReady = 1;
        for (int64_t n = 0; n + 2 < length; ++n) {
            Add(Numbered(n), "192.0.2.*", false);
        }
        Add(kBannedNickname, "*", true);
        Add(kLastNickname, "10.0.0.*", false);
        // A host-name entry, whose joins are held back; not counted in the length.
        Add(kRemoteNickname, "*.example.net", false);
    }

    ~World() {
        ServerReady = 0;
        reserved::SetSlotManager(nullptr);
        admission::SetHeldJoins(nullptr);
        scratch_.Leave();
    }

    reserved::SlotManager& Manager() { return *manager_; }
    admission::HeldJoins& Held() { return held_; }
    sim::HostModel& Model() { return host_.Model(); }
    sim::SimEnvironment& Environment() { return host_.Environment(); }

    host::HostJoinRequest Request(const char16_t* nickname, const char* dottedQuad) {
        host::HostJoinRequest request;
        sim::FillJoinRequest(request, nickname, *sim::ParseAddress(dottedQuad));
        return request;
    }

    // Leaves the host as it was before a join: no player, no recorded calls.
    void Reset(const char16_t* nickname) {
        if (auto id = Model().FindPlayerId(nickname)) {
            Model().RemovePlayer(*id);
        }
        Model().ClearRecords();
    }

  private:
    void Add(const std::u16string& nickname, const char* address, bool banned) {
        reserved::ReservedNick record;
        nickname.copy(record.nickname, reserved::kNicknameCapacity - 1);
        record.banned = banned ? 1 : 0;
        reserved::AddressPattern pattern;
        std::strcpy(pattern.text, address);
        pattern.isHostName = std::strpbrk(address, "abcdefghijklmnopqrstuvwxyz") != nullptr;
        record.needsHostName = pattern.isHostName;
        record.addressPatterns.push_back(pattern);
        reserved::SerialPattern serial;
        std::strcpy(serial.text, kAllowedSerial);
        record.serialPatterns.push_back(serial);
        manager_->CommitNick(record);
    }

    harness::ScratchFolder scratch_;
    sim::SimHost host_;
    std::unique_ptr<reserved::SlotManager> manager_;
    admission::HeldJoins held_;  // no lookup thread: the joins wait
};

void Lookup(benchmark::State& state) {
    World world(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.Manager().FindReservedNick(kLastNickname));
    }
}

// The reference: one lookup of an already folded key in a standard hash map of as many keys.
void HashMapLookup(benchmark::State& state) {
    std::unordered_map<std::u16string, int64_t> map;
    for (int64_t n = 0; n < state.range(0); ++n) {
        map.emplace(u"regular-" + sim::WideText(std::to_string(n)), n);
    }
    const std::u16string key = u"regular-last";
    map.emplace(key, state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(key));
    }
}

// Arguments: length of the list, and which nickname joins (0 unlisted, 1 the last-listed one
// from an allowed address, 2 the banned one).
void Join(benchmark::State& state) {
    World world(state.range(0));
    const char16_t* const nicknames[] = {kUnlistedNickname, kLastNickname, kBannedNickname};
    const char16_t* nickname = nicknames[state.range(1)];
    host::HostJoinRequest request = world.Request(nickname, "10.0.0.7");
    for (auto _ : state) {
        benchmark::DoNotOptimize(admission::HandleJoinRequest(&request));
        world.Reset(nickname);
    }
}

void SerialCheck(benchmark::State& state) {
    World world(state.range(0));
    host::HostJoinRequest request = world.Request(kLastNickname, "10.0.0.7");
    world.Model().AcceptJoin(&request);
    const int32_t playerId = *world.Model().FindPlayerId(kLastNickname);
    std::vector<unsigned char> record(sim::kSerialRecordSize);
    const char* serial = kAllowedSerial;
    std::memcpy(record.data() + host::layout::kSerialRecordPlayerId, &playerId, sizeof playerId);
    std::memcpy(record.data() + host::layout::kSerialRecordSerial, &serial, sizeof serial);
    for (auto _ : state) {
        admission::SerialHashCallback(record.data());
        world.Model().ClearRecords();
    }
}

// Arguments: length of the list, number of temporary slots (none of them due).
void Frame(benchmark::State& state) {
    World world(state.range(0));
    for (int64_t n = 0; n < state.range(1); ++n) {
        world.Manager().AddTemporaryNick((u"Guest-" + sim::WideText(std::to_string(n))).c_str());
    }
    for (auto _ : state) {
        admission::FrameCallback();
    }
}

// One held-back join waits for its lookup (no lookup thread runs): the frame takes the lock and
// walks the one record.
void FrameWithOneHeldJoin(benchmark::State& state) {
    World world(10);
    host::HostJoinRequest request = world.Request(kRemoteNickname, "10.0.0.1");
    admission::HandleJoinRequest(&request);
    for (auto _ : state) {
        admission::FrameCallback();
    }
    if (world.Held().Size() != 1) {
        state.SkipWithError("the join was not held");
    }
}

// Writes over more memory than the processor's caches hold. A frame that removes what lapsed
// finds it cold: a minute of the host's own work lies between the joins and that frame. So both
// lengths are timed from cold caches, and the figure compares the work, not where it fits.
void EvictCaches() {
    // Read and written a line at a time: a large memset may bypass the caches.
    static std::vector<unsigned char> memory(64 << 20);
    for (size_t at = 0; at < memory.size(); at += 64) {
        memory[at] = static_cast<unsigned char>(memory[at] + 1);
    }
    benchmark::DoNotOptimize(memory.data());
    benchmark::ClobberMemory();
}

// Argument: how many held-back joins lapse together. The frame that drops them all is timed.
void FrameDropsLapsedJoins(benchmark::State& state) {
    World world(10);
    std::vector<host::HostJoinRequest> requests;
    for (int64_t n = 0; n < state.range(0); ++n) {
        const std::string address = "10." + std::to_string(n / 65536) + "." +
                                    std::to_string(n / 256 % 256) + "." + std::to_string(n % 256);
        requests.push_back(world.Request(kRemoteNickname, address.c_str()));
    }
    for (auto _ : state) {
        state.PauseTiming();
        world.Environment().SetTickCount(kStartTick);
        for (host::HostJoinRequest& request : requests) {
            admission::HandleJoinRequest(&request);
        }
        world.Environment().SetTickCount(kStartTick + admission::kPendingWindowMs + 1);
        EvictCaches();
        state.ResumeTiming();
        admission::FrameCallback();
    }
    if (world.Held().Size() != 0) {
        state.SkipWithError("the frame left lapsed joins");
    }
}

// Argument: how many temporary slots lapse together. The frame that removes them all, with their
// log lines, is timed.
void FrameExpiresTemporarySlots(benchmark::State& state) {
    World world(10);
    std::vector<std::u16string> guests;
    for (int64_t n = 0; n < state.range(0); ++n) {
        guests.push_back(u"Guest-" + sim::WideText(std::to_string(n)));
    }
    for (auto _ : state) {
        state.PauseTiming();
        world.Environment().SetTickCount(kStartTick);
        for (const std::u16string& guest : guests) {
            world.Manager().AddTemporaryNick(guest.c_str());
        }
        world.Environment().SetTickCount(kStartTick + admission::kTemporarySlotLifetimeMs + 1);
        EvictCaches();
        state.ResumeTiming();
        admission::FrameCallback();
    }
    if (world.Manager().reservedNicks.size() != 11) {
        state.SkipWithError("the frame left lapsed temporary slots");
    }
}

__attribute__((noinline)) void Nothing() {
    benchmark::ClobberMemory();
}

// The reference: an empty call through a function pointer the compiler cannot see through.
void EmptyCall(benchmark::State& state) {
    void (*volatile call)() = &Nothing;
    for (auto _ : state) {
        call();
    }
}

constexpr int64_t kSections = 10000;

// A Nicks.cfg of kSections sections as an operator writes them: a comment now and then, address
// and host-name patterns, a serial, the slot key, a ban here and there.
void WriteNickList() {
    std::ofstream file("Nicks.cfg", std::ios::binary);
    for (int64_t n = 0; n < kSections; ++n) {
        if (n % 10 == 0) {
            file << "; regulars of group " << n / 10 << "\r\n";
        }
        file << "[Regular-" << n << "]\r\n";
        file << "IP 10." << n % 256 << "." << (n / 256) % 256 << ".* host-" << n
             << "-*.example.net\r\n";
        file << "Serial " << kAllowedSerial << "\r\n";
        file << (n % 50 == 0 ? "Banned" : "Seatkeeper") << "\r\n\r\n";
    }
}

void Load(benchmark::State& state) {
    World world(0);
    WriteNickList();
    for (auto _ : state) {
        console::LoadNickList();
        world.Model().ClearRecords();
    }
    if (world.Manager().reservedNicks.size() != static_cast<size_t>(kSections)) {
        state.SkipWithError("the list does not hold every section");
    }
}

// bannick on the same file: read, edited, written safely with its backup, and reloaded. Each ban
// is taken back by unbannick outside the timing, so every run bans the same section.
void BanNick(benchmark::State& state) {
    World world(0);
    WriteNickList();
    for (auto _ : state) {
        console::BanNickRun("Regular-9999");
        state.PauseTiming();
        console::UnbanNickRun("Regular-9999");
        world.Model().ClearRecords();
        state.ResumeTiming();
    }
    if (world.Manager().reservedNicks.size() != static_cast<size_t>(kSections)) {
        state.SkipWithError("the list does not hold every section");
    }
}

// The reference: the same file read line by line with fgets.
void ReadLines(benchmark::State& state) {
    World world(0);
    WriteNickList();
    for (auto _ : state) {
        std::FILE* file = std::fopen("Nicks.cfg", "rb");
        char line[1024];
        size_t lines = 0;
        while (std::fgets(line, sizeof line, file) != nullptr) {
            ++lines;
        }
        std::fclose(file);
        benchmark::DoNotOptimize(lines);
    }
}

constexpr int64_t kLengths[] = {10, 1000, 100000};

BENCHMARK(Lookup)->ArgsProduct({{10, 1000, 100000}});
BENCHMARK(HashMapLookup)->Arg(100000);
BENCHMARK(Join)->ArgsProduct({{10, 1000, 100000}, {0, 1, 2}});
BENCHMARK(SerialCheck)->ArgsProduct({{10, 1000, 100000}});
BENCHMARK(Frame)->ArgsProduct({{10, 100000}, {0, 100}});
BENCHMARK(EmptyCall);
// A fixed number of frames, each set up and started from cold caches; ten times as many of the
// shorter frames, so that both lengths remove as many records in all and meet the machine's other
// load alike.
BENCHMARK(FrameWithOneHeldJoin);
BENCHMARK(FrameDropsLapsedJoins)->Arg(400)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameDropsLapsedJoins)->Arg(4000)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameExpiresTemporarySlots)->Arg(1000)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameExpiresTemporarySlots)->Arg(10000)->Iterations(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Load)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BanNick)->Unit(benchmark::kMillisecond);

std::vector<Figure> Figures() {
    std::vector<Figure> figures = {
        {"Lookup, 100,000 vs 10 nicknames", "Lookup/100000", "Lookup/10", 2},
        {"Lookup, 100,000 nicknames vs hash map", "Lookup/100000", "HashMapLookup/100000", 10},
    };
    const char* const kinds[] = {"unlisted", "last-listed, admitted", "banned"};
    for (int kind = 0; kind < 3; ++kind) {
        const std::string suffix = std::to_string(kind);
        figures.push_back({std::string("Join, ") + kinds[kind] + ", 100,000 vs 10",
                           "Join/100000/" + suffix, "Join/10/" + suffix, 1.5});
    }
    figures.push_back({"Serial check, 100,000 vs 10", "SerialCheck/100000", "SerialCheck/10", 1.5});
    for (int64_t length : kLengths) {
        const std::string n = std::to_string(length);
        figures.push_back({"Join, last-listed, " + n + " vs hash map",
                           std::string("Join/").append(n).append("/1"), "HashMapLookup/100000", 0});
    }
    figures.push_back({"Idle frame, 100,000 vs 10", "Frame/100000/0", "Frame/10/0", 2});
    figures.push_back({"Idle frame, 100,000 vs empty call", "Frame/100000/0", "EmptyCall", 5});
    figures.push_back(
        {"Frame, one held join waiting, vs idle frame", "FrameWithOneHeldJoin", "Frame/10/0", 0});
    figures.push_back(
        {"Frame, 100 temporary slots none due, vs empty call", "Frame/100000/100", "EmptyCall", 0});
    figures.push_back({"Frame dropping 4,000 lapsed held joins vs 400",
                       "FrameDropsLapsedJoins/4000/iterations:20",
                       "FrameDropsLapsedJoins/400/iterations:200", 12});
    figures.push_back({"Frame expiring 10,000 temporary slots vs 1,000",
                       "FrameExpiresTemporarySlots/10000/iterations:2",
                       "FrameExpiresTemporarySlots/1000/iterations:20", 12});
    figures.push_back({"Loading 10,000 sections vs fgets", "Load", "ReadLines", 5});
    figures.push_back({"bannick on 10,000 sections vs loading them", "BanNick", "Load", 3});
    return figures;
}

}  // namespace
}  // namespace seatkeeper::bench

int main(int argc, char** argv) {
    // A steady heap for every list length: the C library would otherwise move its threshold for
    // mapping blocks of their own as the long lists come and go, and the simulated host's
    // allocations around each join would cost more or less from one run to the next.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    // The tables go to the original standard output; the plug-in's console echo is discarded.
    std::fflush(stdout);
    const int tables = dup(STDOUT_FILENO);
    if (tables < 0) {
        return 1;
    }
    seatkeeper::harness::ConsoleCapture discarded(
        seatkeeper::harness::ConsoleCapture::NullDevice());
    std::ofstream out("/dev/fd/" + std::to_string(tables));
    return seatkeeper::bench::RunWithFigures(argc, argv, seatkeeper::bench::Figures(), &out);
}
