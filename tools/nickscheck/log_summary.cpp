/*
 * Counts the entries of the daily logs by kind, by day and by nickname, and picks the files that
 * must be read for it. GatherDailyLogs makes one list of files ordered by day, and the rest of the
 * code knows a file by its index in that list. ReadDailyLogs joins the files the summaries want,
 * reads each of them once, and hands the lines to all the summaries, which filter for themselves.
 * Summaries read together must be built from the same list, since the indexes are looked up in the
 * first one's.
 */
#include "tools/nickscheck/log_summary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "tools/nickscheck/exit_status.h"

namespace seatkeeper::nickscheck {

namespace {

// The lines of an unknown kind shown as they are, per file; the rest by number only.
constexpr size_t kExamplesPerFile = 3;

// Hands every line to each summary.
class FanOut : public LogSink {
  public:
    explicit FanOut(std::span<LogSummary* const> summaries) : summaries_(summaries) {}
    void Entry(const LogEntry& entry) override {
        for (LogSummary* summary : summaries_)
            summary->Entry(entry);
    }
    void Unknown(const UnknownLine& line) override {
        for (LogSummary* summary : summaries_)
            summary->Unknown(line);
    }

  private:
    std::span<LogSummary* const> summaries_;
};

}  // namespace

// A count of 0 marks first and last as not set yet, so the first entry sets both; entries may come
// in any order of time.
void Seen::Add(LogTime time, int times) {
    if (count == 0 || time < first)
        first = time;
    if (count == 0 || last < time)
        last = time;
    count += times;
}

int NicknameSummary::Refusals() const {
    int refusals = 0;
    for (const LogKindEntry& entry : LogKinds()) {
        if (entry.refusal)
            refusals += kinds[static_cast<size_t>(entry.kind)].seen.count;
    }
    return refusals;
}

bool LogFilter::Takes(Day day) const {
    return (!since || day >= *since) && (!until || day <= *until);
}

// Folds the filter's nickname once, for the comparison in Entry, and makes a day for each file
// within the filter, so a day whose log holds no counted entry still has its summary.
LogSummary::LogSummary(std::vector<DailyLogFile> files, LogFilter filter)
    : files_(std::move(files)), filter_(std::move(filter)) {
    if (filter_.nickname)
        filter_.nickname = FoldNickname(*filter_.nickname);
    for (const DailyLogFile& file : files_) {
        if (filter_.Takes(file.day))
            DayAt(file.day).files.push_back(file.name);
    }
}

DaySummary& LogSummary::DayAt(Day day) {
    DaySummary& summary = days_[day];
    summary.day = day;
    return summary;
}

std::vector<size_t> LogSummary::FilesToRead() const {
    LogFilter widened = filter_;
    // The last lines of a file can belong to the next day (see ReadDailyLog): with since at 5
    // March the file of 4 March is read too, and Entry drops what is dated 4 March.
    if (widened.since)
        *widened.since -= 1;
    std::vector<size_t> wanted;
    for (size_t i = 0; i < files_.size(); ++i) {
        if (widened.Takes(files_[i].day))
            wanted.push_back(i);
    }
    return wanted;
}

void LogSummary::Entry(const LogEntry& entry) {
    if (!filter_.Takes(entry.time.day))
        return;
    const LogMessage& message = entry.message;
    const bool named = NamesNickname(message.kind);
    std::string folded;
    if (named)
        folded = FoldNickname(message.nickname);
    // With a nickname asked for, entries of kinds that name nobody are left out as well.
    if (filter_.nickname && (!named || folded != *filter_.nickname))
        return;

    const size_t kind = static_cast<size_t>(message.kind);
    const int times = message.refusals;
    totals_[kind].Add(entry.time, times);
    DayAt(entry.time.day).kinds[kind].Add(entry.time, times);
    if (!named)
        return;
    NicknameSummary& nickname = nicknames_[folded];
    if (nickname.nickname.empty())
        nickname.nickname = std::string(message.nickname);
    NicknameKind& byKind = nickname.kinds[kind];
    byKind.seen.Add(entry.time, times);
    // The message's texts are views into the file being read, so the origin must hold copies to
    // outlive it.
    if (EntryOf(message.kind).refusal) {
        Origin origin{
            std::string(message.address),
            message.hostName ? std::optional<std::string>(*message.hostName) : std::nullopt,
            std::string(message.serial)};
        byKind.origins[origin].Add(entry.time, times);
    }
}

// An unknown line has no nickname to compare, so it is counted even when the filter names one.
void LogSummary::Unknown(const UnknownLine& line) {
    if (!filter_.Takes(line.day))
        return;
    ++unknownCount_;
    ++DayAt(line.day).unknown;
    // Files are read one after another, so comparing with the last group is enough to keep one
    // group per file.
    if (unknown_.empty() || unknown_.back().file != line.file)
        unknown_.push_back({line.file, {}, {}});
    UnknownInFile& inFile = unknown_.back();
    inFile.lines.push_back(line.line);
    if (inFile.examples.size() < kExamplesPerFile)
        inFile.examples.emplace_back(line.line, std::string(line.text));
}

std::vector<const NicknameSummary*> LogSummary::NicknamesByRefusals() const {
    std::vector<const NicknameSummary*> ordered;
    for (const auto& [folded, summary] : nicknames_)
        ordered.push_back(&summary);
    // Stable, so equal counts keep the order of nicknames_; the pointers lead into it and last no
    // longer than it does.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const NicknameSummary* a, const NicknameSummary* b) {
                         return a->Refusals() > b->Refusals();
                     });
    return ordered;
}

std::vector<DailyLogFile> GatherDailyLogs(const std::vector<std::string>& paths) {
    std::vector<DailyLogFile> files;
    for (const std::string& path : paths.empty() ? std::vector<std::string>{"."} : paths) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        if (std::filesystem::is_directory(status)) {
            std::vector<DailyLogFile> found = FindDailyLogs(path);
            files.insert(files.end(), found.begin(), found.end());
            continue;
        }
        if (!std::filesystem::exists(status))
            throw UnreadableFile(path, error ? error.message() : std::strerror(ENOENT));
        const std::string name = std::filesystem::path(path).filename().string();
        const std::optional<Day> day = DayOfLogName(name);
        if (!day) {
            throw UsageError(path +
                             " is not named as a daily log (korvathlog_M-D-YYYY.txt): the date of "
                             "its lines comes from the name");
        }
        files.push_back({path, name, *day});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const DailyLogFile& a, const DailyLogFile& b) { return a.day < b.day; });
    return files;
}

void ReadDailyLogs(std::span<LogSummary* const> summaries) {
    if (summaries.empty())
        return;
    // A set drops the files wanted twice and walks the rest in index order, which is day order.
    std::set<size_t> wanted;
    for (const LogSummary* summary : summaries) {
        for (size_t file : summary->FilesToRead())
            wanted.insert(file);
    }
    FanOut fanOut(summaries);
    const std::vector<DailyLogFile>& files = summaries.front()->Files();
    for (size_t file : wanted)
        ReadDailyLog(files[file], file, fanOut);
}

}  // namespace seatkeeper::nickscheck
