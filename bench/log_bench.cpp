// Reading a year of a busy server's daily logs: 365 files of 10,000 lines each, every line one the
// plug-in writes (made with its own formats and formatter) and one in a hundred a line of the
// server's own. `nickscheck log`'s reading of the logs into a summary against a plain read of the
// same files into memory. The files are written once at the start into a folder of the system's
// folder for temporary files and removed at the end; both runs read them from the page cache.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "figures.h"
#include "log/format.h"
#include "log/messages.h"
#include "tools/nickscheck/logs/daily_log.h"
#include "tools/nickscheck/logs/log_summary.h"

namespace {

namespace fs = std::filesystem;
namespace msg = seatkeeper::log::messages;
using namespace seatkeeper::nickscheck;

constexpr int kLinesPerDay = 10000;

// One line of the plug-in's, without the time: the kind picked by the line's number.
std::string Message(int line) {
    static const char16_t* const kNicknames[] = {u"Alice",   u"Home",    u"Strict", u"Troll",
                                                 u"Spammer", u"Visitor", u"Guest",  u"Bob"};
    char address[32];
    std::snprintf(address, sizeof address, "203.0.%d.%d", (line / 251) % 256, line % 251);
    const char16_t* nickname = kNicknames[line % 8];
    char text[512];
    switch (line % 10) {
        case 0:
            seatkeeper::log::FormatText(text, sizeof text, msg::kBannedJoin, address, nickname);
            break;
        case 1:
        case 2:
            seatkeeper::log::FormatText(text, sizeof text, msg::kDisallowedAddress, address,
                                        nickname);
            break;
        case 3:
            seatkeeper::log::FormatText(text, sizeof text, msg::kDisallowedHostName, address,
                                        "a7.dsl.example.net", nickname);
            break;
        case 4:
            seatkeeper::log::FormatText(text, sizeof text, msg::kDisallowedHostName, address,
                                        msg::kNoHostName, nickname);
            break;
        case 5:
            seatkeeper::log::FormatText(text, sizeof text, msg::kDisallowedSerial, address,
                                        "ffffffffffffffffffffffffffffffff", nickname);
            break;
        case 6:
            seatkeeper::log::FormatText(text, sizeof text, msg::kKicked, nickname);
            break;
        case 7:
            seatkeeper::log::FormatText(text, sizeof text, msg::kTemporarySlotAdded, nickname);
            break;
        case 8:
            seatkeeper::log::FormatText(text, sizeof text, msg::kTemporarySlotLapsed, nickname);
            break;
        default:
            seatkeeper::log::FormatText(text, sizeof text, msg::kLimitSet, line % 128);
            break;
    }
    return text;
}

// The folder of `days` daily logs, written on first use.
class Year {
  public:
    ~Year() {
        std::error_code ignored;
        for (const auto& [days, folder] : folders_) {
            fs::remove_all(folder, ignored);
        }
    }

    const std::string& Folder(int days) {
        auto found = folders_.find(days);
        if (found != folders_.end()) {
            return found->second;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                             "/log_bench-" + std::to_string(getpid()) + "-" + std::to_string(days);
        fs::create_directories(folder);
        std::string text;
        for (int day = 0; day < days; ++day) {
            text.clear();
            for (int line = 0; line < kLinesPerDay; ++line) {
                const int second = line * 86399 / kLinesPerDay;
                char time[16];
                std::snprintf(time, sizeof time, "[%02d:%02d:%02d] ", second / 3600,
                              second / 60 % 60, second % 60);
                text += time;
                text += line % 100 == 99 ? "Server: level loaded (DM-Temple)\n" : Message(line);
            }
            const std::string date = DateText(DayOf(2009, 1, 1) + day);  // 2009-01-01 on
            const std::string name = "korvathlog_" + std::to_string(std::stoi(date.substr(5, 2))) +
                                     "-" + std::to_string(std::stoi(date.substr(8, 2))) + "-" +
                                     date.substr(0, 4) + ".txt";
            std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
            if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
                std::fprintf(stderr, "log_bench: cannot write %s\n", name.c_str());
                std::exit(1);
            }
            std::fclose(file);
        }
        return folders_.emplace(days, folder).first->second;
    }

  private:
    std::map<int, std::string> folders_;
};

Year year;

// nickscheck log: the folder's daily logs read into a summary.
void ReadLogs(benchmark::State& state) {
    const std::string& folder = year.Folder(static_cast<int>(state.range(0)));
    int64_t lines = 0;
    int64_t unknown = 0;
    for (auto _ : state) {
        LogSummary summary(GatherDailyLogs({folder}), LogFilter{});
        LogSummary* const summaries[] = {&summary};
        ReadDailyLogs(summaries);
        int64_t counted = summary.UnknownCount();
        for (const Seen& seen : summary.Totals()) {
            counted += seen.count;
        }
        lines = counted;
        unknown = summary.UnknownCount();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
    // One line in a hundred is the server's own: any more means a line of the plug-in's went
    // unrecognised.
    state.counters["unknown"] = static_cast<double>(unknown);
}

// The reference: the same files read whole into memory, their line ends counted.
void PlainRead(benchmark::State& state) {
    const std::string& folder = year.Folder(static_cast<int>(state.range(0)));
    std::vector<char> buffer;
    int64_t lines = 0;
    for (auto _ : state) {
        lines = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            std::FILE* file = std::fopen(entry.path().c_str(), "rb");
            if (file == nullptr) {
                state.SkipWithError("cannot read a daily log");
                return;
            }
            buffer.resize(static_cast<size_t>(entry.file_size()));
            const size_t read = std::fread(buffer.data(), 1, buffer.size(), file);
            std::fclose(file);
            for (size_t i = 0; i < read; ++i) {
                lines += buffer[i] == '\n';
            }
        }
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
}

BENCHMARK(ReadLogs)->Arg(7)->Arg(365)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Arg(7)->Arg(365)->Unit(benchmark::kMillisecond);

std::vector<seatkeeper::bench::Figure> Figures() {
    return {
        {"nickscheck log, a year of 365 x 10,000 lines vs a plain read", "ReadLogs/365",
         "PlainRead/365", 40},
    };
}

}  // namespace

int main(int argc, char** argv) {
    return seatkeeper::bench::RunWithFigures(argc, argv, Figures());
}
