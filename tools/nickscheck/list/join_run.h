// A join run through the plug-in's own join, pending and serial code against a loaded list,
// and the decisions it can come to, each with its one word for JSON and its words for people.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/harness/plugin_scope.h"
#include "tools/nickscheck/list/loaded_list.h"

namespace seatkeeper::nickscheck {

// A join to explain: the nickname as the player types it, the dotted quad, the reverse name the
// lookup would answer (none: no name) and the serial the host would report once the player is in.
struct JoinQuestion {
    std::u16string nickname;  // the characters the player's game sends
    std::string address;
    std::optional<std::string> hostName;
    std::optional<std::string> serial;
};

// What the join handler did with the join.
enum class JoinDecision { Unlisted, Banned, Admitted, Refused, Held };
// After Held: what the frame decided once the reverse lookup had answered.
enum class LookupOutcome { Admitted, Refused, Lapsed };
// With a serial: what the serial check did.
enum class SerialOutcome { Allowed, Kicked, NotExamined, NotIn };

const char* JsonName(JoinDecision decision);
const char* JsonName(LookupOutcome outcome);
const char* JsonName(SerialOutcome outcome);
// The sentence for people, e.g. "refused: no address pattern matches 10.0.1.7."; a held join's
// ends with a colon, and the lookup's sentence follows it.
std::string Text(JoinDecision decision, const JoinQuestion& question);
std::string Text(LookupOutcome outcome);
std::string Text(SerialOutcome outcome);

struct JoinAnswer {
    JoinDecision decision = JoinDecision::Unlisted;
    std::optional<int> entryLine;         // the section that answered, for a listed nickname
    std::optional<LookupOutcome> lookup;  // after Held
    std::optional<SerialOutcome> serial;  // when the question has a serial
    // What the server shows, in order, as the simulated host prints it: host events ("host: ...")
    // and the plug-in's console lines.
    std::vector<std::string> transcript;
};

// Runs the join against the list loaded in scope: the join handler; a held join is looked up by
// the resolver's round and decided by the frame callback; a serial is reported through the
// serial-hash hook.
JoinAnswer RunJoin(PluginScope& scope, const LoadedList& list, const JoinQuestion& question);

}  // namespace seatkeeper::nickscheck
