// What the daily logs say, summed up: per nickname its refusals by kind with where each came from,
// per day the count of each kind of line and of the unknown ones, and the unknown lines by file.
// Both `nickscheck log` and `nickscheck doctor` read the logs into summaries.
#pragma once

#include <array>
#include <compare>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/nickscheck/logs/daily_log.h"

namespace seatkeeper::nickscheck {

// How often something was seen, and when first and last.
struct Seen {
    int count = 0;
    LogTime first;
    LogTime last;
    void Add(LogTime time, int times = 1);
};

// Where a refusal or a seat taken came from: the address, the reverse name (none: "None"), the
// serial, and for a seat how it was taken. Ordered by the address as a number, so that 10.0.0.9
// comes before 10.0.0.10.
struct Origin {
    std::string address;
    std::optional<std::string> hostName;
    std::string serial;
    std::string how;
    std::strong_ordering operator<=>(const Origin& other) const;
    bool operator==(const Origin&) const = default;
};

struct NicknameKind {
    Seen seen;
    std::map<Origin, Seen> origins;
};

struct NicknameSummary {
    std::string nickname;  // as the first line that named it wrote it
    std::array<NicknameKind, kLogKindCount> kinds;
    // Kicks that follow the serial line of the same player: one event written as two lines.
    int kicksAfterSerial = 0;
    // The reserved slots taken, per day.
    std::map<Day, int> seatsPerDay;
    int Refusals() const;    // joins refused and players kicked, a serial kick once
    int SeatsTaken() const;  // reserved admissions
};

struct DaySummary {
    Day day = 0;
    std::vector<std::string> files;  // the daily logs of the day
    std::array<Seen, kLogKindCount> kinds;
    int unknown = 0;
};

struct UnknownInFile {
    size_t file = 0;
    std::vector<int> lines;
    // The first few lines themselves, as the file holds them.
    std::vector<std::pair<int, std::string>> examples;
};

// Where a kind's refusals or seats came from more addresses than this, they are shown by /24
// network: a year of refusals from a dynamic range is a few networks, not hundreds of rows.
inline constexpr size_t kMostAddressesListed = 8;

// The origins of one /24 network (203.0.113.0/24), or of one text that is no dotted quad.
struct NetworkGroup {
    std::string network;  // "203.0.113.0/24"; the text itself for one that is no dotted quad
    int addresses = 0;    // the different addresses
    Seen seen;            // the refusals or seats of them all
    // The network's one origin, when it has only one: it is then shown as itself.
    const Origin* only = nullptr;
};

// The origins grouped by /24 network, in the order of the addresses; none when they come from at
// most kMostAddressesListed addresses, and are shown one by one.
std::optional<std::vector<NetworkGroup>> GroupByNetwork(const std::map<Origin, Seen>& origins);

// Which lines count: from since to until (whole days, both included) and of one nickname
// (compared as the plug-in compares nicknames). A nickname leaves out the lines that name none;
// the unknown lines are kept whatever the nickname, as they cannot be told apart.
struct LogFilter {
    std::optional<Day> since;
    std::optional<Day> until;
    std::optional<std::string> nickname;
    bool Takes(Day day) const;
};

class LogSummary : public LogSink {
  public:
    LogSummary(std::vector<DailyLogFile> files, LogFilter filter);

    void Entry(const LogEntry& entry) override;
    void Unknown(const UnknownLine& line) override;

    const std::vector<DailyLogFile>& Files() const { return files_; }
    // Where the logs were looked for, for the operator: the full path of a folder, or the files.
    const std::string& Source() const { return source_; }
    void SetSource(std::string source) { source_ = std::move(source); }
    const LogFilter& Filter() const { return filter_; }
    // By the nickname as the plug-in compares it.
    const std::map<std::string, NicknameSummary>& Nicknames() const { return nicknames_; }
    // The nicknames with the most refusals first.
    std::vector<const NicknameSummary*> NicknamesByRefusals() const;
    // Every day of a file read, and every day an entry fell on.
    const std::map<Day, DaySummary>& Days() const { return days_; }
    const std::array<Seen, kLogKindCount>& Totals() const { return totals_; }
    const std::vector<UnknownInFile>& UnknownLines() const { return unknown_; }
    int UnknownCount() const { return unknownCount_; }
    // The last line that shows the plug-in read Nicks.cfg: a reload that did not follow a failed
    // opening, or a join answered by a listed section (banned, refused, or let in by its address
    // or host name). None when no such line was read.
    const std::optional<LogTime>& ListLastRead() const { return listLastRead_; }
    // How much the kind's lines seen matter now: an "Unable to open Nicks.cfg" line is harmless
    // once a later line shows the plug-in read the file again (the list and the bans were back).
    Concern ConcernOf(LogKind kind, const Seen& seen) const;
    // The files the filter asks to read: a day before `since` too, for an entry of its midnight.
    std::vector<size_t> FilesToRead() const;

  private:
    DaySummary& DayAt(Day day);

    std::vector<DailyLogFile> files_;
    std::string source_ = ".";
    LogFilter filter_;
    std::map<std::string, NicknameSummary> nicknames_;
    std::map<Day, DaySummary> days_;
    std::array<Seen, kLogKindCount> totals_;
    std::vector<UnknownInFile> unknown_;
    int unknownCount_ = 0;
    std::optional<LogTime> listLastRead_;
    std::optional<LogKind> previousKind_;
};

// The daily logs the paths name, by day: a folder's, or files named as daily logs; the current
// folder's when there is no path. Throws UnreadableFile for a path that does not exist or a
// folder that cannot be listed, UsageError for a file not named as a daily log.
std::vector<DailyLogFile> GatherDailyLogs(const std::vector<std::string>& paths);

// Reads the files every sink asks for, each once, in order, and hands every line to each sink
// that asked for its file. Throws UnreadableFile for a file that cannot be read.
void ReadDailyLogs(std::span<LogSummary* const> summaries);

}  // namespace seatkeeper::nickscheck
