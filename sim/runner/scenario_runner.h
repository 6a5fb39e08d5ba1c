// The scenario language of the stand-in hosts and its runner. A scenario drives the plug-in
// through a stand-in host line by line: set-up, host life, players, operator, inspection. The
// output is everything the plug-in prints on the console and one "host: " line per host event,
// in the order things happen, all through the process's standard output.
//
// Portable C++: the native simulator and the Windows stand-in host both compile it and differ
// only in their StandInTier.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "sim/runner/stand_in_tier.h"

namespace seatkeeper::sim {

// Exit statuses of a run.
inline constexpr int kRunClean = 0;
inline constexpr int kRunFailed = 1;  // could not start: bad command line, file or directory
inline constexpr int kRunHadErrors = 2;

inline constexpr const char* kPrompt = "seatkeeper> ";

// Splits a scenario line into words at runs of blanks (space, tab); a word in double quotes may
// hold blanks and loses its quotes. Answers the words, or the reason the line cannot be split.
struct SplitResult {
    std::vector<std::string> words;
    std::string error;  // empty when the line was split
};
SplitResult SplitWords(const std::string& line);

// The escapes of the arguments of join, rdns, forward, serial, leave, console and command lines,
// each standing for one character: \\ \n \r \t \0, \xHH (two hexadecimal digits: a byte, or in a
// nickname the 16-bit character of that code) and \uHHHH (four hexadecimal digits: a 16-bit
// character, in a nickname only). Every other byte stands for itself (in a nickname, the 16-bit
// character of its code). Answers the characters, or the reason the text cannot be read.
struct EscapeResult {
    std::u16string text;
    std::string error;  // empty when the text was read
};
EscapeResult DecodeEscapes(std::string_view written, bool nickname);

// A line as the stand-in host prints it: its control characters written as the escapes above
// (\n \r \t \0, the others as \xHH), so that the output keeps one line per line whatever a
// nickname, host name or console line holds.
std::string ShownText(std::string_view text);

// The help listing of the language, one line per entry, each ended by "\n".
const char* HelpText();

class ScenarioRunner {
  public:
    struct Options {
        bool echo = false;         // print each command as "> LINE" before its output
        bool interactive = false;  // prompt before each line
        // Directory that relative paths of nicks-file are taken from (the scenario file's).
        std::string scenarioDirectory = ".";
    };

    ScenarioRunner(StandInTier& tier, Options options);
    ScenarioRunner(const ScenarioRunner&) = delete;
    ScenarioRunner& operator=(const ScenarioRunner&) = delete;

    // Runs every line of input. Answers kRunClean, or kRunHadErrors when any line was in error
    // (the run goes on after an error line).
    int Run(std::istream& input);

  private:
    void HandleLine(std::string line);
    void Execute(const std::vector<std::string>& words, const std::string& line);
    void Error(int lineNumber, const std::string& why);

    // Set-up.
    void FinishNicksBlock();
    void CopyNicksFile(const std::string& path);
    // Host life.
    void Load();
    // The clock moves forward by milliseconds, a frame after it; a flood under way makes its
    // joins on the way, each at its own time with a frame before it.
    void Advance(uint32_t milliseconds);
    // Players and operator. A player is named by the nickname as written in the scenario (for
    // messages) and as the characters it stands for.
    void Join(const std::u16string& nickname, uint32_t address);
    // A flood: joins under one nickname from many addresses at a steady rate, made while the
    // clock advances. The host's refusals of its addresses are counted, not printed.
    void StartFlood(const std::vector<std::string>& words);
    void FloodJoinsDue(uint64_t until);
    void ShowFlood();
    // The host's event line, unless it is a refusal of a flood's address, which is counted.
    void HostEvent(const std::string& line);
    void Serial(const std::string& written, const std::u16string& nickname,
                const std::string& serial);
    void Leave(const std::string& written, const std::u16string& nickname);
    void Players();
    void Console(const std::string& line);
    void Commands();
    // Inspection.
    void ShowBytes(const std::string& address, const std::string& count);
    void ShowWord(const std::string& address);
    void ShowLog();
    void ShowFile(const std::string& name);

    StandInTier& tier_;
    Options options_;
    int lineNumber_ = 0;
    bool hadErrors_ = false;

    // An open nicks block: where it began, its line end, its lines so far.
    std::optional<int> nicksBlockLine_;
    std::string nicksLineEnd_;
    std::vector<std::string> nicksLines_;

    // The flood under way: the joins it makes, when it began on the runner's clock, how many
    // it has made.
    struct Flood {
        std::string written;  // the nickname as written
        std::u16string nickname;
        std::vector<uint32_t> addresses;
        uint64_t perSecond = 0;
        uint64_t joins = 0;
        uint64_t startMs = 0;
        uint64_t made = 0;
        uint64_t NextAt() const { return startMs + made * 1000 / perSecond; }
    };
    std::optional<Flood> flood_;
    // Every flood's addresses, its joins made and the host's refusals of them, over the run.
    std::unordered_set<uint32_t> floodAddresses_;
    uint64_t floodJoins_ = 0;
    uint64_t floodRefused_ = 0;
    // How far the runner has moved the clock since the run began.
    uint64_t clockMs_ = 0;

    bool hooksPresent_ = true;
    bool loaded_ = false;
    bool started_ = false;
};

// The simulator's command line: seatkeeper-sim [--dir DIR] [--echo] [--system-resolver] [FILE].
struct CommandLine {
    bool showUsage = false;  // --help: print the usage and stop
    std::string directory;   // empty: the current directory
    bool echo = false;
    bool systemResolver = false;
    std::string file;  // empty: standard input
};
// Answers the parsed command line, or nothing after printing the reason and the usage on
// standard error.
const char* UsageText();
std::optional<CommandLine> ParseCommandLine(int argc, char** argv);

// Everything a stand-in host's main does after making its tier: opens FILE (or takes standard
// input), creates DIR and makes it the current directory, runs the scenario. Answers the exit
// status. stdinIsTerminal selects the prompt; it is asked only when no FILE is given.
int RunSimulator(const CommandLine& commandLine, StandInTier& tier, bool stdinIsTerminal);

}  // namespace seatkeeper::sim
