// Random scenarios through the simulator: the input bytes choose a sequence of joins (some held
// back for a reverse lookup with its delay), serial reports, leaves, frames, clock moves and
// jumps across the tick-count wrap, reloads of random files, console lines and lobby passes
// (the scenario generator's steps), run line by line by the scenario runner against the
// started plug-in. After each step:
// - every answer of the host (an admission or a refusal) belongs to a join of this run from that
//   address, and no address is answered more often than it joined (joins come again from an
//   address whose lookup may still be under way, so that several wait on one lookup);
// - the answers to one address can be given each to a join of its own from that address, queued
//   no later and no more than 60000 ms (on the 32-bit tick count, which scenarios set back and
//   forth) before the answer: none is answered once it has lapsed;
// - the step ran without an error line (a serial report or a leave for a player the generator
//   knows to be connected finds that player).
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "admission/admission.h"
#include "fuzz/fuzz_check.h"
#include "sim/generator/scenario_generator.h"
#include "sim/harness/started_plugin.h"
#include "sim/runner/scenario_runner.h"

namespace {

using namespace seatkeeper;

// The joins from one address and its answers, each answer matched to a join it may be the
// answer of: one queued no later, within its window at the answer's tick, and matched to no other
// answer. The matching is kept by augmenting paths as the answers come.
struct AddressJoins {
    struct Answer {
        uint32_t tick;
        size_t joinsBefore;  // the joins queued up to the answer's step
    };
    std::vector<uint32_t> ticks;  // of the joins, in order
    std::vector<int> answerOf;    // of each join: the answer matched to it, or -1
    std::vector<Answer> answers;

    bool Match(size_t answer, std::vector<bool>& tried) {
        for (size_t join = 0; join < answers[answer].joinsBefore; ++join) {
            if (tried[join] || static_cast<uint32_t>(answers[answer].tick - ticks[join]) >
                                   admission::kPendingWindowMs) {
                continue;
            }
            tried[join] = true;
            if (answerOf[join] < 0 || Match(static_cast<size_t>(answerOf[join]), tried)) {
                answerOf[join] = static_cast<int>(answer);
                return true;
            }
        }
        return false;
    }

    // Whether the answers so far, with one more at tick, can still each be some join's.
    bool Answered(uint32_t tick) {
        answers.push_back({tick, ticks.size()});
        std::vector<bool> tried(ticks.size(), false);
        return Match(answers.size() - 1, tried);
    }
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
    harness::StartedPlugin& plugin = harness::StartedPlugin::Get();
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
            AddressJoins& from = joins[sim::FormatAddress(*step.joinAddress)];
            from.ticks.push_back(clock.TickCount());
            from.answerOf.push_back(-1);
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
            SK_FUZZ_CHECK(found->second.Answered(now));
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
