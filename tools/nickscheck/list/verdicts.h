// What a loaded list means for each nickname it lists: banned, or a reserved seat from which
// addresses and host names, whether its joins wait for a host-name lookup, which serials are
// checked; each with the lines of the file that made it so. The record that answers a nickname is
// the first with that nickname; later sections with the same nickname never answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/nickscheck/list/loaded_list.h"

namespace seatkeeper::nickscheck {

struct PatternRef {
    std::string text;
    std::optional<int> line;  // none for the "*" the plug-in adds to an empty list
};

enum class Standing {
    Banned,   // refused on every join
    Seat,     // a reserved seat from the addresses and host names listed
    Refused,  // listed, but no pattern can match: refused on every join
};

// "banned", "seat", "refused": the word for scripts.
const char* JsonName(Standing standing);

struct Verdict {
    size_t record = 0;  // in LoadedList::records
    std::u16string nickname;
    int line = 0;  // the section header
    Standing standing = Standing::Seat;
    std::vector<int> bannedLines;
    bool everyAddress = false;           // an address pattern of stars only can match
    std::vector<PatternRef> addresses;   // the address patterns that can match, in order
    std::vector<PatternRef> hostNames;   // the host-name patterns that can match, in order
    std::vector<PatternRef> neverMatch;  // the patterns that can match nothing
    std::vector<int> lookupLines;        // lines of host-name patterns: every join waits for one
    bool anySerial = true;               // no serial of 32 characters listed
    std::vector<PatternRef> serials;     // the serials listed
    std::vector<int> serialLines;        // the section's Serial lines, those that add none too
    std::vector<int> unusedSections;     // later sections of the same nickname: they never answer
};

// One verdict per nickname, in the order the plug-in looks the records up.
std::vector<Verdict> Verdicts(const LoadedList& list);

// Whether a pattern of a record can match what the plug-in compares it with.
bool CanMatch(const PatternView& pattern);

// The nickname as the text report shows it.
std::string Shown(const std::u16string& nickname);

// "every address", "the address 10.0.0.5", "the addresses 192.168.1.* and 10.0.0.5 and the host
// name *.dsl.example.net": where a seat is had from.
std::string WhereText(const Verdict& verdict);

// A sentence on what the list does for the nickname now, for a finding's effect: "Troll gets a
// reserved seat from every address", "Troll is banned", "no pattern of Troll can match: every
// join of Troll is refused", with "any serial" or "only with the serials listed" for a seat.
std::string StandingText(const Verdict& verdict);

// The verdict's line of the text report, e.g. "Troll (line 24): banned (line 25)."
std::string VerdictText(const Verdict& verdict);

// "line 4", "lines 4 and 7", "lines 4, 7 and 9"; "lines 4 to 6" for a run.
std::string LinesText(std::vector<int> lines);

// "a", "a and b", "a, b and c".
std::string ListText(const std::vector<std::string>& items);

}  // namespace seatkeeper::nickscheck
