/*
 * Runs the plug-in's loader over a nick list and keeps, piece by piece, what it made of the file.
 * While ReadNickList runs, the recorder is told of the pieces read and the sections committed and
 * notes their source lines; afterwards ViewRecords joins those lines to the records the manager
 * holds. The result is made of copies, so it outlives the scope the load ran in.
 */
#include "tools/nickscheck/list/loaded_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "reserved/slot_manager.h"
#include "tools/nickscheck/output/exit_status.h"

namespace seatkeeper::nickscheck {

namespace {

using reserved::LineOutcome;
using reserved::LineReport;

// Takes the loader's report of each piece while the loader reads the file, and its report of
// each section it commits with the record that section became.
class LineRecorder {
  public:
    explicit LineRecorder(LoadedList& list) : list_(list) {}

    static void Observe(const LineReport& report, void* context) {
        static_cast<LineRecorder*>(context)->Take(report);
    }

    // The section committed is the one open, which is the last one opened.
    static void Committed(size_t record, void* context) {
        // This index is into the loader's own list; ViewRecords later replaces it with one into
        // LoadedList::records.
        static_cast<LineRecorder*>(context)->list_.sections.back().record = record;
    }

  private:
    void Take(const LineReport& report) {
        LineFact fact;
        fact.line = line_;
        fact.continuation = continuing_;
        fact.pieceLength = report.pieceLength;
        fact.endsWithLineFeed = report.endsWithLineFeed;
        fact.holdsNul = report.holdsNul;
        fact.text.assign(report.line, report.length);
        fact.outcome = report.outcome;
        if (report.outcome == LineOutcome::Header) {
            list_.sections.push_back(
                {line_, report.section->nickname, {}, {}, {}, {}, std::nullopt});
        }
        if (report.section != nullptr && !list_.sections.empty()) {
            fact.section = list_.sections.size() - 1;
            // The patterns this piece added stand at the end of the working record's lists.
            SectionFact& section = list_.sections.back();
            section.addressLines.resize(report.section->addressPatterns.size(), line_);
            section.serialLines.resize(report.section->serialPatterns.size(), line_);
            if (report.outcome == LineOutcome::Banned) {
                section.bannedLines.push_back(line_);
            } else if (report.outcome == LineOutcome::Seatkeeper) {
                section.seatkeeperLines.push_back(line_);
            }
        }
        list_.lines.push_back(std::move(fact));
        continuing_ = !report.endsWithLineFeed;
        if (report.endsWithLineFeed) {
            ++line_;
        }
    }

    LoadedList& list_;
    int line_ = 1;
    bool continuing_ = false;
};

// While it lives, the recorder is the loader's line observer; the setting before is restored.
class ObserverSetting {
  public:
    // The old setting has to be read before SetLineObserver replaces it. The recorder is passed by
    // address and must outlive this object.
    explicit ObserverSetting(LineRecorder& recorder) : previous_(reserved::CurrentLineObserver()) {
        reserved::SetLineObserver(&LineRecorder::Observe, &recorder, &LineRecorder::Committed);
    }
    ~ObserverSetting() {
        reserved::SetLineObserver(previous_.observer, previous_.context, previous_.committed);
    }
    ObserverSetting(const ObserverSetting&) = delete;
    ObserverSetting& operator=(const ObserverSetting&) = delete;

  private:
    reserved::LineObserverSetting previous_;
};

// The two lists run in parallel: lines[i] is the source line of patterns[i]. The requires test
// lets one body serve both pattern types; a type without isHostName leaves hostName false.
std::vector<PatternView> Patterns(const auto& patterns, const std::vector<int>& lines) {
    std::vector<PatternView> views;
    for (size_t i = 0; i < patterns.size(); ++i) {
        PatternView view;
        view.text = patterns[i].text;
        if constexpr (requires { patterns[i].isHostName; }) {
            view.hostName = patterns[i].isHostName != 0;
        }
        // The "*" the plug-in gives an empty list has no line.
        view.line = i < lines.size() ? std::optional<int>(lines[i]) : std::nullopt;
        views.push_back(std::move(view));
    }
    return views;
}

// The records of the file's sections, in the order the loader committed them.
void ViewRecords(const reserved::ReservedList& records, LoadedList& list) {
    for (SectionFact& section : list.sections) {
        if (!section.record) {
            continue;
        }
        const reserved::ReservedNick& record = records[*section.record];
        // From here the index counts views: a section that was the loader's record 3 but is the
        // first one viewed gets 0.
        section.record = list.records.size();
        RecordView view;
        view.nickname = record.nickname;
        view.line = section.line;
        // The position is worked out from the element's address, which holds because the loop does
        // not grow list.sections.
        view.section = static_cast<size_t>(&section - list.sections.data());
        view.banned = record.banned != 0;
        view.slotGranted = record.slotGranted != 0;
        view.needsHostName = record.needsHostName != 0;
        view.addressPatterns = Patterns(record.addressPatterns, section.addressLines);
        view.serialPatterns = Patterns(record.serialPatterns, section.serialLines);
        view.bannedLines = section.bannedLines;
        view.seatkeeperLines = section.seatkeeperLines;
        list.records.push_back(std::move(view));
    }
}

}  // namespace

const RecordView* LoadedList::Answering(const std::u16string& nickname) const {
    // Where several records have equal nicknames, the earliest wins. The pointer leads into
    // records and is good only while that vector is unchanged.
    for (const RecordView& record : records) {
        if (reserved::NicknamesEqual(record.nickname.c_str(), nickname.c_str())) {
            return &record;
        }
    }
    return nullptr;
}

std::string ReadNickFile(const std::string& path) {
    std::error_code error;
    // On some platforms fopen opens a folder and only the read fails, so folders are ruled out
    // first. This overload does not throw; a missing file gives false and is left for fopen to
    // report.
    if (std::filesystem::is_directory(path, error)) {
        throw UnreadableFile(path, "it is a directory");
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw UnreadableFile(path, std::strerror(errno));
    }
    std::string bytes;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, got);
    }
    // fread returns 0 both at the end of the file and on failure; ferror tells them apart. errno
    // is saved before fclose can change it.
    bool failed = std::ferror(file) != 0;
    int readError = errno;
    std::fclose(file);
    if (failed) {
        throw UnreadableFile(path, std::strerror(readError));
    }
    return bytes;
}

LoadedList LoadList(PluginScope& scope, const std::string& file) {
    LoadedList list;
    list.file = file;
    list.bytes = scope.NickListBytes();
    const reserved::ReservedList& records = scope.Manager().reservedNicks;
    LineRecorder recorder(list);
    {
        // The block ends the observing as soon as the load is done, while the recorder still
        // exists.
        ObserverSetting observing(recorder);
        reserved::ReadNickList(scope.Manager());
    }
    ViewRecords(records, list);
    scope.DrainConsole(list.console);
    return list;
}

LoadedList LoadListFile(const std::string& path) {
    // Reading comes first, so an unreadable file throws before a scope is set up.
    const std::string bytes = ReadNickFile(path);
    PluginScope scope(bytes);
    return LoadList(scope, path);
}

}  // namespace seatkeeper::nickscheck
