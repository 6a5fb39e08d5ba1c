/*
 * Plays one join through the plug-in's handlers on a simulated host and turns what the host was
 * told to do into an answer. RunJoin sends the join request, then for a held join runs the
 * resolver's round and the frames, then fires the serial hook, and reads the decisions from the
 * host's recorded calls. The tables give each outcome its JSON word and its sentence, with the
 * enumerator's value as the row number.
 */
#include "tools/nickscheck/list/join_run.h"

#include <iterator>

#include "admission/admission.h"
#include "host/hooks.h"
#include "tools/nickscheck/output/text.h"

namespace seatkeeper::nickscheck {

namespace {

template <class Value>
struct NameEntry {
    Value value;
    const char* jsonName;
    const char* text;  // a template: {address} and {name} where a sentence needs them
};

constexpr NameEntry<JoinDecision> kDecisions[] = {
    {JoinDecision::Unlisted, "unlisted",
     "not listed: the plug-in does nothing; the server admits or refuses the player under its own "
     "player limit."},
    {JoinDecision::Banned, "banned", "refused: the nickname is banned."},
    {JoinDecision::Admitted, "admitted",
     "admitted over the player limit: {address} matches an address pattern."},
    {JoinDecision::Refused, "refused", "refused: no address pattern matches {address}."},
    {JoinDecision::Held, "held",
     "held for the reverse lookup of {address}, then decided with {name}:"},
};

constexpr NameEntry<LookupOutcome> kLookups[] = {
    {LookupOutcome::Admitted, "admitted", "admitted over the player limit."},
    {LookupOutcome::Refused, "refused", "refused: no pattern matches the name or the address."},
    {LookupOutcome::Lapsed, "lapsed", "not answered (the join lapses)."},
};

constexpr NameEntry<SerialOutcome> kSerials[] = {
    {SerialOutcome::Allowed, "allowed", "allowed: the section allows the serial."},
    {SerialOutcome::Kicked, "kicked", "kicked: the section allows no such serial."},
    {SerialOutcome::NotExamined, "not examined",
     "not examined: the serials of unlisted nicknames are never checked."},
    {SerialOutcome::NotIn, "not in", "not checked: the player did not get in."},
};

// True when row i holds the enumerator with value i, which Entry relies on to index without a
// search; e.g. Held is 4 and must be the fifth row.
template <class Value, size_t N>
constexpr bool InOrder(const NameEntry<Value> (&table)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (static_cast<size_t>(table[i].value) != i)
            return false;
    }
    return true;
}
// InOrder alone would pass a table whose last rows are gone, so the row count is pinned too. A new
// enumerator needs its row and a higher count here.
static_assert(InOrder(kDecisions) && std::size(kDecisions) == 5);
static_assert(InOrder(kLookups) && std::size(kLookups) == 3);
static_assert(InOrder(kSerials) && std::size(kSerials) == 4);

template <class Value, size_t N>
const NameEntry<Value>& Entry(const NameEntry<Value> (&table)[N], Value value) {
    return table[static_cast<size_t>(value)];
}

}  // namespace

const char* JsonName(JoinDecision decision) {
    return Entry(kDecisions, decision).jsonName;
}
const char* JsonName(LookupOutcome outcome) {
    return Entry(kLookups, outcome).jsonName;
}
const char* JsonName(SerialOutcome outcome) {
    return Entry(kSerials, outcome).jsonName;
}

std::string Text(LookupOutcome outcome) {
    return Entry(kLookups, outcome).text;
}
std::string Text(SerialOutcome outcome) {
    return Entry(kSerials, outcome).text;
}

std::string Text(JoinDecision decision, const JoinQuestion& question) {
    return Fill(
        Entry(kDecisions, decision).text,
        {{"address", question.address},
         {"name", question.hostName ? "the name " + *question.hostName : "no name (None)"}});
}

JoinAnswer RunJoin(PluginScope& scope, const LoadedList& list, const JoinQuestion& question) {
    JoinAnswer answer;
    sim::SimHost& host = scope.Host();
    sim::HostModel& model = host.Model();
    reserved::SlotManager& manager = scope.Manager();
    // Text that does not parse as an address becomes address 0, and the join runs with that.
    uint32_t address = sim::ParseAddress(question.address).value_or(0);
    if (question.hostName) {
        host.Environment().SetReverseName(address, *question.hostName, 0);
    }
    const std::u16string& nickname = question.nickname;
    if (const RecordView* record = list.Answering(nickname)) {
        answer.entryLine = record->line;
    }
    // The manager's lookup decides whether the nickname counts as listed; the list above only
    // supplies the line. The ban is noted because a banned and an unmatched player are both seen
    // as RefuseJoin.
    const reserved::ReservedNick* entry = manager.FindReservedNick(nickname.c_str());
    bool banned = entry != nullptr && entry->banned != 0;

    std::vector<std::string> before;
    scope.DrainConsole(before);  // printed before the join: not part of it
    // Console lines captured since the last event are moved over before the event itself, which
    // keeps the transcript in order. The sink writes to the local answer, so it must be taken off
    // before returning.
    model.SetEventSink([&](const std::string& line) {
        scope.DrainConsole(answer.transcript);
        answer.transcript.push_back(line);
    });
    // Earlier calls would be mistaken for this join's decision.
    model.ClearRecords();
    auto answered = [&model](sim::HostOperation operation) {
        return !model.CallsOf(operation).empty();
    };

    host::HostJoinRequest request;
    sim::FillJoinRequest(request, nickname, address);
    admission::HandleJoinRequest(&request);
    if (entry == nullptr) {
        answer.decision = JoinDecision::Unlisted;
    } else if (answered(sim::HostOperation::RefuseJoin)) {
        answer.decision = banned ? JoinDecision::Banned : JoinDecision::Refused;
    } else if (answered(sim::HostOperation::AcceptJoin)) {
        answer.decision = JoinDecision::Admitted;
    } else {
        answer.decision = JoinDecision::Held;
        // The resolver's round between two of its pauses, then the frame that decides; a second
        // frame removes the decided record.
        admission::RunResolverRound(scope.Held());
        admission::FrameCallback();
        admission::FrameCallback();
        // Neither call had been made when this branch was entered, so one found now comes from the
        // resolver's round or the frames.
        answer.lookup = answered(sim::HostOperation::AcceptJoin)   ? LookupOutcome::Admitted
                        : answered(sim::HostOperation::RefuseJoin) ? LookupOutcome::Refused
                                                                   : LookupOutcome::Lapsed;
    }

    if (question.serial) {
        std::optional<int32_t> id = model.FindPlayerId(sim::JoinRequestNickname(request));
        if (!id) {
            answer.serial = SerialOutcome::NotIn;
        } else {
            host.Hooks().OnRegister(hooks::kRegisterSerialHashHook,
                                    reinterpret_cast<void*>(&admission::SerialHashCallback));
            host.Hooks().FireSerialHash(*id, *question.serial);
            // Without a kick, the entry tells a serial that was allowed from one that belongs to
            // an unlisted nickname.
            answer.serial = answered(sim::HostOperation::KickPlayerSecond) ? SerialOutcome::Kicked
                            : entry == nullptr ? SerialOutcome::NotExamined
                                               : SerialOutcome::Allowed;
        }
    }
    // Picks up what was printed after the last host event.
    scope.DrainConsole(answer.transcript);
    model.SetEventSink(nullptr);
    return answer;
}

}  // namespace seatkeeper::nickscheck
