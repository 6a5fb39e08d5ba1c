#include "tools/nickscheck/logs/log_summary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "log/messages.h"
#include "sim/host/host_model.h"
#include "tools/nickscheck/output/exit_status.h"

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

void Seen::Add(LogTime time, int times) {
    if (count == 0 || time < first)
        first = time;
    if (count == 0 || last < time)
        last = time;
    count += times;
}

namespace {

// A dotted quad as the number it stands for, its first part highest, so that addresses sort as
// addresses; text that is no dotted quad (an empty address) sorts first.
int64_t AddressKey(const std::string& address) {
    const std::optional<uint32_t> parsed = sim::ParseAddress(address);
    if (!parsed)
        return -1;
    // In network order: the first part is the lowest byte.
    const uint32_t value = *parsed;
    return int64_t{value & 0xFF} << 24 | int64_t{value >> 8 & 0xFF} << 16 |
           int64_t{value >> 16 & 0xFF} << 8 | int64_t{value >> 24};
}

}  // namespace

std::strong_ordering Origin::operator<=>(const Origin& other) const {
    if (const auto order = AddressKey(address) <=> AddressKey(other.address); order != 0)
        return order;
    if (const auto order = address <=> other.address; order != 0)
        return order;
    if (const auto order = hostName <=> other.hostName; order != 0)
        return order;
    if (const auto order = serial <=> other.serial; order != 0)
        return order;
    return how <=> other.how;
}

std::optional<std::vector<NetworkGroup>> GroupByNetwork(const std::map<Origin, Seen>& origins) {
    size_t addresses = 0;
    const std::string* previous = nullptr;
    for (const auto& [origin, seen] : origins) {
        if (previous == nullptr || *previous != origin.address)
            ++addresses;
        previous = &origin.address;
    }
    if (addresses <= kMostAddressesListed)
        return std::nullopt;
    // The origins are in the order of the addresses as numbers: a network's are next to each other.
    std::vector<NetworkGroup> groups;
    previous = nullptr;
    for (const auto& [origin, seen] : origins) {
        const int64_t key = AddressKey(origin.address);
        std::string network = origin.address;
        if (key >= 0) {
            network = std::to_string(key >> 24) + "." + std::to_string((key >> 16) & 255) + "." +
                      std::to_string((key >> 8) & 255) + ".0/24";
        }
        if (groups.empty() || groups.back().network != network) {
            groups.push_back({network, 0, {}, &origin});
            previous = nullptr;
        } else {
            groups.back().only = nullptr;
        }
        NetworkGroup& group = groups.back();
        if (previous == nullptr || *previous != origin.address)
            ++group.addresses;
        previous = &origin.address;
        if (seen.count > 0) {
            group.seen.Add(seen.first, seen.count);
            group.seen.Add(seen.last, 0);
        }
    }
    return groups;
}

int NicknameSummary::Refusals() const {
    int refusals = 0;
    for (const LogKindEntry& entry : LogKinds()) {
        if (entry.refusal)
            refusals += kinds[static_cast<size_t>(entry.kind)].seen.count;
    }
    return refusals - kicksAfterSerial;
}

int NicknameSummary::SeatsTaken() const {
    int seats = 0;
    for (const auto& [day, count] : seatsPerDay)
        seats += count;
    return seats;
}

bool LogFilter::Takes(Day day) const {
    return (!since || day >= *since) && (!until || day <= *until);
}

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

Concern LogSummary::ConcernOf(LogKind kind, const Seen& seen) const {
    if (kind == LogKind::LoadNotOpened && seen.count > 0 && listLastRead_ &&
        seen.last < *listLastRead_)
        return Concern::Harmless;
    return EntryOf(kind).concern;
}

std::vector<size_t> LogSummary::FilesToRead() const {
    LogFilter widened = filter_;
    if (widened.since)
        *widened.since -= 1;
    std::vector<size_t> wanted;
    for (size_t i = 0; i < files_.size(); ++i) {
        if (widened.Takes(files_[i].day))
            wanted.push_back(i);
    }
    return wanted;
}

namespace {

// Whether the line shows that the list had been read from Nicks.cfg when it was written; kind
// before is the kind of the line before it. A reload writes its line also when it could not open
// the file, right after the line that says so. A temporary slot comes from the console, not the
// file.
bool ShowsListRead(const LogMessage& message, std::optional<LogKind> kindBefore) {
    switch (message.kind) {
        case LogKind::ListReloaded:
            return kindBefore != LogKind::LoadNotOpened;
        case LogKind::Banned:
        case LogKind::DisallowedAddress:
        case LogKind::DisallowedHostName:
        case LogKind::UnconfirmedHostName:
        case LogKind::DisallowedSerial:
        case LogKind::SeatUsedHostName:
            return true;
        case LogKind::SeatUsed:
            return message.reason != log::messages::kSeatUseReasons[2];
        default:
            return false;
    }
}

}  // namespace

void LogSummary::Entry(const LogEntry& entry) {
    const std::optional<LogKind> kindBefore = previousKind_;
    previousKind_ = entry.message.kind;
    if (!filter_.Takes(entry.time.day))
        return;
    const LogMessage& message = entry.message;
    if (ShowsListRead(message, kindBefore) && (!listLastRead_ || *listLastRead_ < entry.time))
        listLastRead_ = entry.time;
    const bool named = NamesNickname(message.kind);
    std::string folded;
    if (named)
        folded = FoldNickname(message.nickname);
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
    const bool seat = IsSeatUse(message.kind);
    if (EntryOf(message.kind).refusal || seat) {
        Origin origin{
            std::string(message.address),
            message.hostName ? std::optional<std::string>(*message.hostName) : std::nullopt,
            std::string(message.serial), seat ? std::string(message.reason) : std::string()};
        byKind.origins[origin].Add(entry.time, times);
    }
    // The reader gives a kick the address of the serial line it follows: the two lines tell of
    // one player kicked.
    if (message.kind == LogKind::Kicked && !message.address.empty())
        nickname.kicksAfterSerial += times;
    if (seat)
        nickname.seatsPerDay[entry.time.day] += times;
}

void LogSummary::Unknown(const UnknownLine& line) {
    previousKind_.reset();
    if (!filter_.Takes(line.day))
        return;
    ++unknownCount_;
    ++DayAt(line.day).unknown;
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
