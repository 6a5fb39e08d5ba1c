/*
 * Runs probe plug-ins through sessions on one StandinHost and prints what happens, so a run can be
 * read or compared as text. Each session builds its own WindowsTier, takes the host model from it,
 * and fires events in a fixed order: a join before start-up, start-up, the ready point, the lobby
 * checks, console commands, then the hook library's callbacks. The order carries meaning, since
 * the same join or lobby check is repeated around the event that should change its result. A
 * ScenarioError ends its session but not the run.
 */
#include "standin/host/probe_session.h"

#include <cstdio>

#include "host/host_layout.h"
#include "standin/host/host_code.h"
#include "standin/host/host_image.h"
#include "standin/host/windows_tier.h"

namespace seatkeeper::standin {

namespace layout = host::layout;

namespace {

void Line(const std::string& text) {
    std::printf("host: %s\n", text.c_str());
}

// The buffer fits one byte exactly: a blank, two hex digits and the terminator.
void ShowBytes(sim::HostModel& model, uint32_t address, size_t size) {
    std::string text = "bytes at " + sim::FormatHexAddress(address) + ":";
    for (uint8_t byte : model.Memory().Bytes(address, size)) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", byte);
        text += hex;
    }
    Line(text);
}

// The address must be one ParseAddress accepts, because its result is dereferenced at once.
void Join(WindowsTier& tier, const char16_t* nickname, const char* address) {
    host::HostJoinRequest request;
    sim::FillJoinRequest(request, nickname, *sim::ParseAddress(address));
    tier.RunJoin(request);
}

// Splits at the first blank: "probe hello there" gives the word "probe" and the arguments "hello
// there", while "pr" gives null arguments. The arguments point into line, so they last only as
// long as it does. The first command in list order whose name or alias matches wins.
void Console(sim::HostModel& model, const std::string& line) {
    size_t blank = line.find(' ');
    std::string word = line.substr(0, blank);
    const char* arguments = blank == std::string::npos ? nullptr : line.c_str() + blank + 1;
    for (void* command : model.ConsoleCommandList()) {
        const char* alias = model.CommandAlias(command);
        if (word != model.CommandName(command) && (alias == nullptr || word != alias)) {
            continue;
        }
        // Another module's command is only reported; ExecuteCommand is kept for the rest.
        if (model.IsForeignCommand(command)) {
            Line("ran " + word + " (another module's)");
        } else {
            model.ExecuteCommand(command, arguments);
        }
        return;
    }
    Line("unknown command " + word);
}

std::string Said(bool called) {
    return called ? "called" : "none registered";
}

// One session: the probe loaded into a fresh host and driven through every kind of event.
bool Session(StandinHost& host, const std::string& probe, bool hooksPresent, double version) {
    // Without a separator find_last_of answers npos, and adding 1 wraps to 0, so the whole name is
    // printed.
    Line("session with " + probe.substr(probe.find_last_of("\\/") + 1) +
         (hooksPresent ? "" : ", no Hooks.dll"));
    WindowsTier tier(host, probe);
    sim::HostModel& model = tier.Model();
    model.SetEventSink([](const std::string& line) { std::printf("%s\n", line.c_str()); });
    tier.SetMessageBoxSink([](const std::string& caption, const std::string& text) {
        Line("message box \"" + caption + "\": " + text);
    });
    tier.SetHookVersion(version);
    tier.SetReverseName(*sim::ParseAddress("127.0.0.1"), "localhost.probe", 0);
    // StandinHost fills each word of the foreign module with the name slot, so this offset, a
    // multiple of four, can serve as a command table.
    model.AddForeignCommand("other-plimit", kForeignModuleRange.base + 0x100);

    try {
        ShowBytes(model, layout::kJoinCallSite, 5);
        // Must come before the load: a plug-in looks for Hooks.dll in the current directory first.
        tier.PlaceHookLibrary(hooksPresent);
        tier.LoadPlugin();
        Join(tier, u"Early", "10.0.0.1");  // before start-up: the host's own acceptance
        Line("start-up: " + Said(tier.FireStartUp()));
        tier.AdvanceClock(1000);           // the probe's thread sleeps 1000 ms
        Join(tier, u"Alice", "10.0.0.2");  // through the join detour, not yet ready
        tier.PassReadyPoint();
        Join(tier, u"Bob", "10.0.0.3");  // ready: the join-time call is written first
        ShowBytes(model, layout::kJoinTimeSite, 5);
        RoutineRun joinTime = host.Run(routine::kJoinTime, SentinelState());
        // The unsigned difference is cast to signed so that a lower ESP prints as a negative
        // number: 0xFFFFFFFC shows as -4.
        Line("join-time site reached its function " + std::to_string(host.JoinTimeCalls()) +
             " time(s), ESP change " +
             std::to_string(static_cast<int32_t>(joinTime.left.esp - joinTime.entered.esp)));

        // Taken before the lobby point is passed, as the baseline for the second check below.
        sim::LobbyCheckResult before = tier.RunLobbyCheck();
        Line("lobby limit " + std::to_string(before.limit) + ", pushed " +
             std::to_string(before.firstPushed) + " " + std::to_string(before.secondPushed));
        tier.PassLobbyPoint();
        ShowBytes(model, layout::kLimitLoadSites[0], 6);
        sim::LobbyCheckResult after = tier.RunLobbyCheck();
        Line("lobby limit " + std::to_string(after.limit) + ", pushed " +
             std::to_string(after.firstPushed) + " " + std::to_string(after.secondPushed));

        Console(model, "probe hello there");
        Console(model, "pr");
        Console(model, "other-plimit 5");
        Console(model, "nothing");
        Line("level load: " + Said(tier.FireLevelLoad()));
        Line("frame: " + Said(tier.FireFrame()));
        // Relies on the first join having left Early in the model, since the id is dereferenced
        // directly.
        tier.FireSerialHash(*model.FindPlayerId(u"Early"), "0123456789abcdef0123456789abcdef");
    } catch (const sim::ScenarioError& error) {
        Line(std::string("error: ") + error.what());
        return false;
    }
    return true;
}

}  // namespace

int RunProbeSessions(StandinHost& host, const std::vector<std::string>& probes) {
    // Each session's hook library answers another version, so the plug-in is seen to reach the
    // library the stand-in set. A last session loads the first probe again without Hooks.dll.
    bool ok = true;
    double version = 1.04;
    for (const std::string& probe : probes) {
        // Session stands left of && so that it still runs after an earlier failure. With two
        // probes the versions are 1.04 and 1.05, and the closing session gets 1.06.
        ok = Session(host, probe, true, version) && ok;
        version += 0.01;
    }
    if (!probes.empty()) {
        ok = Session(host, probes.front(), false, version) && ok;
    }
    return ok ? 0 : 2;
}

}  // namespace seatkeeper::standin
