/*
 * Turns a stream of bounded numbers into scenario text while tracking the little it must know
 * about the plug-in's state. Begin writes the set-up; each Next draws a kind of step and leaves it
 * to a helper, which writes the lines and updates the tracked state. A written file counts as
 * written_ until a level load or reload makes it loaded_; joins are judged by loaded_ and feed
 * connected_, from which serial reports and leaves take their nicknames. The order of draws gives
 * a seed or input its meaning, so adding, dropping or moving a Pick changes every step after it.
 */
#include "sim/generator/scenario_generator.h"

#include <algorithm>
#include <iterator>

namespace seatkeeper::sim::generator {

namespace {

// Nicknames as scenario words. The first five are the ones whose connected players the
// generator follows; the others test case, blanks and length.
constexpr const char* kFollowedNicknames[] = {"Alice", "Bob", "Hank", "Sara", "Zed"};
// The quoted word keeps its quotes in a join line, where the blank would split it; list files and
// console lines use it unquoted. The last nickname has 71 characters, so it fails the 64-character
// test in NicksFile.
constexpr const char* kOtherNicknames[] = {
    "ALICE", "alice",    "bob",
    "Troll", "\"Mr X\"", "Lenny-the-very-long-nickname-that-runs-on-past-sixty-three-characters-x"};
constexpr const char* kGuestNicknames[] = {"Guest", "Mia", "Noah", "Olga"};

// Only the bare "*" counts as admitting from anywhere. "10.1.*" also covers every address
// NextAddress makes, but is treated as unsure, which costs a few known players and never a wrong
// one.
constexpr const char* kAddressPatterns[] = {
    "*",     "10.1.0.*", "10.1.1.?",      "10.1.?.1*", "10.1.2.3",       "10.1.*",
    "1*",    "10.1.3.*", "*.example.net", "dsl-*",     "h?.example.net", "Host.Example.Net",
    "*.org", "10.1.0.1", "??.?.?.*",      "*example*"};
constexpr const char* kSerials[] = {"0123456789ABCDEF0123456789ABCDEF",
                                    "0123456789abcdef0123456789abcdef",
                                    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                    "0123456789ABCDEF????????????????",
                                    "*",
                                    "abc",
                                    "********************************"};
constexpr const char* kReportedSerials[] = {
    "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcdef",
    "ffffffffffffffffffffffffffffffff", "0123456789ABCDEF0000000000000000", "abc"};
// NicksFile writes these between real keys and counts them as having no effect on the section's
// entry. A line added here must not change whom the section admits, or SurelyAdmitted would go
// wrong.
constexpr const char* kNoiseLines[] = {"; a comment",      "xy",           " IP 10.1.0.*",
                                       "Unknown 10.1.0.1", "IP\t10.1.0.1", "[Unclosed",
                                       " [Eli]",           ";[Alice]",     ""};
// 147 characters: the resolver keeps the first 127.
constexpr const char kLongReverseName[] =
    "a-name-longer-than-the-resolver-keeps.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example.net";
constexpr const char* kReverseNames[] = {"h1.example.net", "dsl-7.example.net", "HOST.EXAMPLE.NET",
                                         "host.example.org", kLongReverseName};
constexpr uint32_t kLookupDelays[] = {0, 300, 999, 1000, 1500, 30000, 59000, 61000, 70000};
constexpr uint32_t kAdvances[] = {1,    500,   999,   1000,  1001,  2000,
                                  5000, 30000, 59999, 60000, 60001, 900001};
// Tick counts around the wrap of the 32-bit counter, and back at its start.
constexpr uint32_t kTicks[] = {4294967295u, 4294966796u, 4294966296u, 4294937296u, 4294907297u,
                               4294907295u, 4294067297u, 0u,          1000u,       60000u};
constexpr const char* kLimitArguments[] = {"0",     "1",  "5",   "16",          "127", "128", "007",
                                           "50abc", "-5", "abc", "99999999999", " 5",  ""};
constexpr int kHostLimits[] = {2, 4, 16};

// Folds ASCII letters only, whatever the locale. Entries, temporary slot requests and lookups all
// pass through here, so "ALICE" and "Alice" meet as "alice".
std::string Fold(const std::string& text) {
    std::string folded = text;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

// The nickname a scenario word stands for.
std::string Unquoted(const std::string& word) {
    // Only the opening quote is tested; the closing one is taken for granted, so a word must have
    // both or neither. "\"Mr X\"" has 6 characters and gives the 4 from index 1, Mr X.
    return word.size() >= 2 && word.front() == '"' ? word.substr(1, word.size() - 2) : word;
}

}  // namespace

// A plain remainder, because the results of std::uniform_int_distribution differ between standard
// libraries and the same seed must give the same file everywhere.
uint32_t SeededChoices::Pick(uint32_t bound) {
    return static_cast<uint32_t>(engine_() % bound);
}

// One byte reaches only 0 to 255, so a bound above 256 would leave its upper values unused. With a
// bound of 100, bytes 200 to 255 wrap to 0 to 55, which makes those values somewhat more frequent
// than 56 to 99.
uint32_t ByteChoices::Pick(uint32_t bound) {
    uint32_t value = 0;
    if (position_ < size_) {
        value = data_[position_++];
    }
    return value % bound;
}

// The list file is written before the plug-in loads, so it is there for any read during start-up.
// The closing level load is what lets loaded_ take over written_, with or without the host's
// start.
Step ScenarioGenerator::Begin(bool startHost) {
    Step step;
    step.lines.push_back("limit " + std::to_string(PickOf(kHostLimits)));
    Step file = NicksFile();
    step.lines.insert(step.lines.end(), file.lines.begin(), file.lines.end());
    if (startHost) {
        step.lines.insert(step.lines.end(), {"load", "start", "ready"});
    }
    step.lines.push_back("level");
    loaded_ = written_;
    return step;
}

// The thresholds are cumulative percentages: 30 in 100 draws are joins, the next 5 guest joins,
// the next 14 clock moves, and so on. The source is asked for more only here, so a step begun on
// the last input byte is still completed, with zeros for the remaining draws.
std::optional<Step> ScenarioGenerator::Next() {
    if (!choices_.HasMore()) {
        return std::nullopt;
    }
    const uint32_t kind = Pick(100);
    if (kind < 30) {
        // Past the join limit a harmless line takes the join's place, so the scenario still gets
        // its full number of steps.
        return joins_ < kMostJoins ? Join() : Step{{"frame"}, std::nullopt};
    }
    if (kind < 35) {
        return joins_ < kMostJoins ? GuestJoin() : Step{{"players"}, std::nullopt};
    }
    if (kind < 49) {
        return Step{{"advance " + std::to_string(PickOf(kAdvances))}, std::nullopt};
    }
    if (kind < 55) {
        return Step{{Pick(2) == 0 ? "frame" : "frame 3"}, std::nullopt};
    }
    if (kind < 59) {
        return Step{{"tick " + std::to_string(PickOf(kTicks))}, std::nullopt};
    }
    if (kind < 66) {
        // A new list, read at the next level load or by the operator's reload.
        Step step = NicksFile();
        const char* reloads[] = {"level", "console reloadnl", "console reloadnicklist"};
        step.lines.push_back(PickOf(reloads));
        loaded_ = written_;
        return step;
    }
    // Reads the file again as it stands. This is also how a deletion, which changes only written_,
    // reaches loaded_ when no new file is written in between.
    if (kind < 68) {
        const char* reloads[] = {"level", "console reloadnl"};
        loaded_ = written_;
        return Step{{PickOf(reloads)}, std::nullopt};
    }
    if (kind < 69) {
        // An empty list, not an absent one: without a file it is known that nobody is listed.
        // loaded_ stays as it is, so joins go on being judged by the old list until the next
        // reload.
        written_ = std::vector<Entry>{};
        return Step{{"nicks-delete"}, std::nullopt};
    }
    if (kind < 77) {
        return connected_.empty() ? Step{{"players"}, std::nullopt} : Serial();
    }
    if (kind < 79) {
        return connected_.empty() ? Step{{"players"}, std::nullopt} : Leave();
    }
    if (kind < 89) {
        return Console();
    }
    if (kind < 92) {
        return Step{{Pick(2) == 0 ? "lobby" : "lobby-check"}, std::nullopt};
    }
    if (kind < 97) {
        return Step{{"players"}, std::nullopt};
    }
    return Step{{"show limit"}, std::nullopt};
}

Step ScenarioGenerator::NicksFile() {
    Step step;
    step.lines.push_back(Pick(4) == 0 ? "nicks-crlf" : "nicks");
    if (Pick(8) == 0) {
        // Noise: lines of printable characters and tabs whose meaning is not followed.
        const uint32_t lines = 1 + Pick(6);
        for (uint32_t i = 0; i < lines; ++i) {
            std::string line;
            const uint32_t length = Pick(40);
            for (uint32_t j = 0; j < length; ++j) {
                // Draws 0 to 94 give the characters from the blank to "~" (32 + 94 = 126); 95
                // gives a tab.
                const uint32_t c = Pick(96);
                line += c == 95 ? '\t' : static_cast<char>(' ' + c);
            }
            // Leading blanks are passed over and the prefix alone is enough, so "  ending" is
            // defused as well as "end".
            if (line.find_first_not_of(" \t") != std::string::npos &&
                line.substr(line.find_first_not_of(" \t")).rfind("end", 0) == 0) {
                line.insert(0, ";");  // a line of "end" would close the block
            }
            step.lines.push_back(line);
        }
        // No value means the contents are unknown, unlike an empty list. Once loaded, it makes
        // SurelyAdmitted answer false for every nickname.
        written_.reset();
        step.lines.push_back("end");
        return step;
    }

    std::vector<Entry> entries;
    const uint32_t sections = Pick(6);
    for (uint32_t i = 0; i < sections; ++i) {
        const std::string word =
            Pick(3) == 0 ? PickOf(kOtherNicknames) : PickOf(kFollowedNicknames);
        const std::string nickname = Unquoted(word);
        step.lines.push_back("[" + nickname + "]");
        bool banned = false;
        // A section without address lines admits from anywhere, so this starts true, and one
        // pattern other than "*" on any line clears it for good. "IP * 10.1.0.*" therefore ends as
        // false, the cautious answer.
        bool anywhere = true;
        const uint32_t keyLines = Pick(5);
        for (uint32_t k = 0; k < keyLines; ++k) {
            const uint32_t key = Pick(10);
            std::string line;
            if (key == 0) {
                line = Pick(2) == 0 ? "Banned" : "BANNED";
                banned = true;
            } else if (key == 1) {
                line = "Seatkeeper";
            } else if (key < 6) {
                line = Pick(2) == 0 ? "IP" : "ip";
                const uint32_t patterns = 1 + Pick(3);
                for (uint32_t n = 0; n < patterns; ++n) {
                    const std::string pattern = PickOf(kAddressPatterns);
                    line += std::string(1 + Pick(2), ' ') + pattern;
                    anywhere &= pattern == "*";
                }
            } else if (key < 9) {
                line = Pick(2) == 0 ? "Serial" : "serial";
                const uint32_t serials = 1 + Pick(2);
                for (uint32_t n = 0; n < serials; ++n) {
                    line += std::string(" ") + PickOf(kSerials);
                }
            } else {
                line = PickOf(kNoiseLines);
            }
            if (Pick(4) == 0) {
                line += "  ";  // trailing spaces are trimmed
            }
            step.lines.push_back(line);
        }
        // A section name longer than a nickname holds is skipped: its nickname is not listed.
        entries.push_back({Fold(nickname), !banned && anywhere && nickname.size() < 64});
    }
    written_ = std::move(entries);
    step.lines.push_back("end");
    return step;
}

// False means "not known to be admitted", not "refused". The first matching entry decides: if
// Alice is banned in one section and open in a later one, the answer is false.
bool ScenarioGenerator::SurelyAdmitted(const std::string& nickname) const {
    const std::string folded = Fold(nickname);
    if (!loaded_ || temporaryAsked_.count(folded) != 0) {
        return false;
    }
    for (const Entry& entry : *loaded_) {
        if (entry.folded == folded) {
            return entry.admitsAnywhere;
        }
    }
    return false;
}

std::string ScenarioGenerator::NextAddress(uint32_t* networkOrder) {
    const uint32_t third = Pick(4);
    const uint32_t fourth = ++addressesUsed_[third];
    *networkOrder = 10u | 1u << 8 | third << 16 | fourth << 24;
    return "10.1." + std::to_string(third) + "." + std::to_string(fourth);
}

Step ScenarioGenerator::Join() {
    if (!lookupAddresses_.empty() && Pick(5) == 0) {
        return Rejoin();
    }
    Step step;
    const bool followed = Pick(3) != 0;
    const std::string word = followed ? PickOf(kFollowedNicknames) : PickOf(kOtherNicknames);
    uint32_t address = 0;
    const std::string dotted = NextAddress(&address);
    const uint32_t lookup = Pick(4);
    // One join in four has no reverse lookup set up, one has an answer with no delay, and two draw
    // their delay from the table. The rdns line has to precede the join that triggers the lookup.
    if (lookup != 0) {
        step.lines.push_back("rdns " + dotted + " " + PickOf(kReverseNames) + " " +
                             std::to_string(lookup == 1 ? 0 : PickOf(kLookupDelays)));
        lookupAddresses_.emplace_back(dotted, address);
    }
    step.lines.push_back("join " + word + " " + dotted);
    step.joinAddress = address;
    ++joins_;
    // Only followed nicknames are recorded. An admitted "ALICE" or "Troll" stays out of
    // connected_, which may thus hold fewer players than the server but should not name one who is
    // absent.
    if (followed && SurelyAdmitted(word)) {
        ++connected_[word];
    }
    return step;
}

// Needs at least one stored lookup address, since Pick takes no bound of 0; Join checks that. The
// nickname is drawn afresh, so different nicknames can wait on the same address.
Step ScenarioGenerator::Rejoin() {
    const auto& [dotted, address] =
        lookupAddresses_[Pick(static_cast<uint32_t>(lookupAddresses_.size()))];
    const bool followed = Pick(3) != 0;
    const std::string word = followed ? PickOf(kFollowedNicknames) : PickOf(kOtherNicknames);
    ++joins_;
    if (followed && SurelyAdmitted(word)) {
        ++connected_[word];
    }
    return Step{{"join " + word + " " + dotted}, address};
}

// The guest nicknames are in neither table that NicksFile takes section names from, so these joins
// are never recorded as connected.
Step ScenarioGenerator::GuestJoin() {
    uint32_t address = 0;
    const std::string dotted = NextAddress(&address);
    ++joins_;
    return Step{{"join " + std::string(PickOf(kGuestNicknames)) + " " + dotted}, address};
}

// Needs a non-empty connected_, which Next checks. The map is ordered, so a given draw finds the
// same nickname on every machine. A nickname goes only when its count reaches 0: with two Alices,
// the first call leaves one.
std::string ScenarioGenerator::TakeConnected() {
    auto it = connected_.begin();
    std::advance(it, Pick(static_cast<uint32_t>(connected_.size())));
    const std::string nickname = it->first;
    if (--it->second == 0) {
        connected_.erase(it);
    }
    return nickname;
}

Step ScenarioGenerator::Serial() {
    // The check may kick the player: it is not known to be connected any more.
    const std::string nickname = TakeConnected();
    return Step{{"serial " + nickname + " " + PickOf(kReportedSerials)}, std::nullopt};
}

Step ScenarioGenerator::Leave() {
    return Step{{"leave " + TakeConnected()}, std::nullopt};
}

Step ScenarioGenerator::Console() {
    const uint32_t kind = Pick(3);
    if (kind == 0) {
        const std::string argument = PickOf(kLimitArguments);
        return Step{{"console plimit" + (argument.empty() ? "" : " " + argument)}, std::nullopt};
    }
    const std::string word = Pick(2) == 0 ? PickOf(kFollowedNicknames) : PickOf(kOtherNicknames);
    const std::string nickname = Unquoted(word);
    // Recorded whether or not the plug-in grants the slot, and never removed, so joins under this
    // nickname no longer count as sure for the rest of the scenario.
    temporaryAsked_.insert(Fold(nickname));
    return Step{{std::string(kind == 1 ? "console ats " : "console addtempslot ") + nickname},
                std::nullopt};
}

std::string GenerateScenario(uint32_t seed, int steps) {
    SeededChoices choices(seed);
    ScenarioGenerator generator(choices);
    std::string text =
        "# Generated for the tiers' differential test from seed " + std::to_string(seed) + ".\n";
    auto add = [&text](const Step& step) {
        for (const std::string& line : step.lines) {
            text += line + "\n";
        }
    };
    add(generator.Begin(true));
    for (int i = 0; i < steps; ++i) {
        // Dereferenced unchecked because SeededChoices always has more to give; a source that can
        // run out would need the test.
        add(*generator.Next());
    }
    text += "players\nshow log\n";
    return text;
}

}  // namespace seatkeeper::sim::generator
