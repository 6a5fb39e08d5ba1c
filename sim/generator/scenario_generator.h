// Random scenarios for the stand-in hosts: joins (held back for a reverse lookup with its
// delay, or decided at once), serial reports, leaves, frames, clock moves and jumps across the
// tick-count wrap, reloads of small random Nicks.cfg files, console lines and lobby passes, as
// lines of the scenario language. The choices come from a source: a seeded generator, the same
// for a seed on every machine (the tiers' differential test), or the bytes of a fuzz input (the
// scenario fuzz target).
//
// Every line the generator writes runs without an error line in a plug-in that keeps its rules:
// it reports serials and takes players off the server only for nicknames it knows are connected,
// those that joined under an entry that admits them from anywhere. A join comes from an address
// of its own, or again from the address of an earlier join whose reverse lookup the scenario set
// up (so that joins wait on one lookup, possibly still under way); the answers to one address
// are those of its joins, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace seatkeeper::sim::generator {

class ChoiceSource {
  public:
    virtual ~ChoiceSource() = default;
    // A number from 0 to bound - 1; bound is at least 1.
    virtual uint32_t Pick(uint32_t bound) = 0;
    // False once the source has nothing more to give.
    virtual bool HasMore() const = 0;
};

// Choices from the standard Mersenne twister, whose output the language fixes for a seed.
class SeededChoices : public ChoiceSource {
  public:
    explicit SeededChoices(uint32_t seed) : engine_(seed) {}
    uint32_t Pick(uint32_t bound) override;
    bool HasMore() const override { return true; }

  private:
    std::mt19937 engine_;
};

// Choices from the bytes of an input, one byte each; zeros once they are used up.
class ByteChoices : public ChoiceSource {
  public:
    ByteChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t Pick(uint32_t bound) override;
    bool HasMore() const override { return position_ < size_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// One step: its scenario lines and, for a join, the address it comes from (network order).
struct Step {
    std::vector<std::string> lines;
    std::optional<uint32_t> joinAddress;
};

class ScenarioGenerator {
  public:
    // At most this many joins in one scenario: the server never holds more than its absolute
    // limit of players, so an admission over the limit is never turned away.
    static constexpr int kMostJoins = 100;

    explicit ScenarioGenerator(ChoiceSource& choices) : choices_(choices) {}

    // The set-up: the host's player limit and a first Nicks.cfg; then, when startHost is set,
    // the plug-in loads and the host starts and passes its ready point; then a level load.
    Step Begin(bool startHost);
    // The next step. Nothing once the choices are used up.
    std::optional<Step> Next();

  private:
    struct Entry {
        std::string folded;  // the nickname with A-Z as a-z
        bool admitsAnywhere;
    };

    uint32_t Pick(uint32_t bound) { return choices_.Pick(bound); }
    template <typename T, size_t N>
    const T& PickOf(const T (&items)[N]) {
        return items[Pick(N)];
    }

    Step NicksFile();
    Step Join();
    // A join again from the address of an earlier join that set up a reverse lookup.
    Step Rejoin();
    Step GuestJoin();
    Step Serial();
    Step Leave();
    Step Console();
    // Whether a join under the nickname is surely admitted: the first entry for it in the list
    // the plug-in holds admits it from anywhere, and no temporary slot was ever asked for it.
    bool SurelyAdmitted(const std::string& nickname) const;
    std::string NextAddress(uint32_t* networkOrder);
    // A nickname of a player known to be connected, taken off the known ones.
    std::string TakeConnected();

    ChoiceSource& choices_;
    // The entries of the file written last and of the list the plug-in loaded last; nothing
    // when the file is noise whose meaning the generator does not follow.
    std::optional<std::vector<Entry>> written_;
    std::optional<std::vector<Entry>> loaded_;
    std::set<std::string> temporaryAsked_;  // folded nicknames
    std::map<std::string, int> connected_;  // nickname: players surely on the server with it
    int joins_ = 0;
    uint32_t addressesUsed_[4] = {};                                 // per third octet of 10.1.x.y
    std::vector<std::pair<std::string, uint32_t>> lookupAddresses_;  // dotted, network order
};

// A whole scenario file for both tiers: a comment naming the seed, the set-up with the host's
// start, steps many steps, the players and the daily log.
std::string GenerateScenario(uint32_t seed, int steps);

}  // namespace seatkeeper::sim::generator
