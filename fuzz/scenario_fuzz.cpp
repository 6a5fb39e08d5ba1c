// Random scenarios through the simulator: the input bytes choose a sequence of joins (some held
// back for a reverse lookup with its delay), serial reports, leaves, frames, clock moves and
// jumps across the tick-count wrap, reloads of random files, console lines and lobby passes
// (the scenario generator's steps), run line by line by the scenario runner against the
// started plug-in. After each step:
// - every answer of the host (an admission or a refusal) belongs to a join of this run from that
//   address, and no address is answered more often than it joined (joins come again from an
//   address whose lookup may still be under way, so that several wait on one lookup);
// - the answers to one address go to its joins in order, each in a frame no more than 60000 ms
//   (on the 32-bit tick count) after its join was queued: never once it has lapsed;
// - the step ran without an error line (a serial report or a leave for a player the generator
//   knows to be connected finds that player).
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "admission/admission.h"
#include "fuzz/started_plugin.h"
#include "sim/generator/scenario_generator.h"
#include "sim/runner/scenario_runner.h"

namespace {

using namespace seatkeeper;

// The joins from one address: the tick at each, in order, and the first not yet answered nor
// passed over as lapsed.
struct AddressJoins {
    std::vector<uint32_t> ticks;
    size_t next = 0;
};

// The address of a host answer: "NICK ADDR limit N" for an admission, "ADDR reason N" for a
// refusal.
std::string AnswerAddress(const sim::HostCall& call) {
    if (call.operation == sim::HostOperation::AcceptJoin) {
        const size_t limit = call.arguments.rfind(" limit ");
        const size_t start = call.arguments.rfind(' ', limit - 1);
        return call.arguments.substr(start + 1, limit - start - 1);
    }
    return call.arguments.substr(0, call.arguments.find(' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartedPlugin& plugin = fuzz::StartedPlugin::Get();
    plugin.Reset();
    sim::HostModel& model = plugin.Model();
    sim::VirtualClock& clock = plugin.Environment().Clock();

    sim::generator::ByteChoices choices(data, size);
    sim::generator::ScenarioGenerator generator(choices);
    sim::ScenarioRunner runner(plugin.Tier(), {});

    std::map<std::string, AddressJoins> joins;  // by dotted address
    std::vector<uint32_t> lookupAddresses;
    size_t callsSeen = 0;

    auto run = [&](const sim::generator::Step& step) {
        std::string text;
        for (const std::string& line : step.lines) {
            text += line + "\n";
            if (line.rfind("rdns ", 0) == 0) {
                lookupAddresses.push_back(*step.joinAddress);
            }
        }
        if (step.joinAddress) {
            joins[sim::FormatAddress(*step.joinAddress)].ticks.push_back(clock.TickCount());
        }
        std::istringstream input(text);
        SK_FUZZ_CHECK(runner.Run(input) == sim::kRunClean);

        const uint32_t now = clock.TickCount();
        const std::vector<sim::HostCall>& calls = model.Calls();
        for (; callsSeen < calls.size(); ++callsSeen) {
            const sim::HostCall& call = calls[callsSeen];
            if (call.operation != sim::HostOperation::AcceptJoin &&
                call.operation != sim::HostOperation::RefuseJoin) {
                continue;
            }
            auto found = joins.find(AnswerAddress(call));
            SK_FUZZ_CHECK(found != joins.end());
            AddressJoins& from = found->second;
            while (from.next < from.ticks.size() &&
                   static_cast<uint32_t>(now - from.ticks[from.next]) >
                       admission::kPendingWindowMs) {
                ++from.next;  // lapsed unanswered
            }
            SK_FUZZ_CHECK(from.next < from.ticks.size());
            ++from.next;
        }
    };

    run(generator.Begin(false));
    while (std::optional<sim::generator::Step> step = generator.Next()) {
        run(*step);
    }

    // The lookups this input set up go, so that the next input starts without them.
    for (uint32_t address : lookupAddresses) {
        plugin.Environment().RemoveReverseName(address);
    }
    model.SetEventSink(nullptr);
    return 0;
}
