// A Nicks.cfg as the plug-in loads it, as a value: every piece of the file the loader read with
// what it made of it, every section it opened, and the records of the list afterwards with the
// line each of their patterns came from. The load runs the plug-in's own loader (ReadNickList)
// over the simulated host inside a PluginScope, so one process can load several files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "reserved/nick_list.h"
#include "sim/harness/plugin_scope.h"

namespace seatkeeper::nickscheck {

// The plug-in's code runs in the harness's scope: a scratch folder under the folder for
// temporary files, its console captured, every process-wide setting restored afterwards.
using harness::PluginScope;

// One piece of the file the loader read: a line, or a part of a line longer than one read.
struct LineFact {
    int line = 0;               // physical line of the file, from 1
    bool continuation = false;  // a later piece of a line longer than one read
    size_t pieceLength = 0;     // bytes read, the line end included (CR LF counts as the LF)
    bool endsWithLineFeed = false;
    bool holdsNul = false;
    std::string text;  // after trimming, up to the first zero byte
    reserved::LineOutcome outcome = reserved::LineOutcome::TooShort;
    std::optional<size_t> section;  // the section open after the piece, in LoadedList::sections
};

// A section header the loader took, with the lines its patterns came from in the order the
// section gathered them.
struct SectionFact {
    int line = 0;
    std::u16string nickname;           // as the loader's working record holds it
    std::vector<int> addressLines;     // one per address pattern of the section
    std::vector<int> serialLines;      // one per serial pattern of the section
    std::vector<int> bannedLines;      // its Banned lines
    std::vector<int> seatkeeperLines;  // its Seatkeeper lines
    std::optional<size_t> record;      // the record it became, in LoadedList::records; none if none
};

struct PatternView {
    std::string text;
    bool hostName = false;    // address patterns only
    std::optional<int> line;  // none for the default "*" the plug-in adds
};

// One record of the list as the plug-in holds it after the load.
struct RecordView {
    std::u16string nickname;  // as the plug-in holds it (cut to 63 characters)
    int line = 0;             // the section header's line
    size_t section = 0;       // the section it came from, in LoadedList::sections
    bool banned = false;
    bool slotGranted = false;
    bool needsHostName = false;
    std::vector<PatternView> addressPatterns;
    std::vector<PatternView> serialPatterns;
    std::vector<int> bannedLines;      // the Banned lines of its section
    std::vector<int> seatkeeperLines;  // the Seatkeeper lines of its section
};

struct LoadedList {
    std::string file;   // the name the operator gave
    std::string bytes;  // the file as read
    std::vector<LineFact> lines;
    std::vector<SectionFact> sections;
    std::vector<RecordView> records;   // in the order the plug-in looks them up
    std::vector<std::string> console;  // what the plug-in printed on its console while loading

    // The first record with the nickname under the plug-in's comparison, or null: the one
    // that answers a join.
    const RecordView* Answering(const std::u16string& nickname) const;
};

// The whole file. Throws UnreadableFile when it cannot be read (missing, a folder, no access).
std::string ReadNickFile(const std::string& path);

// The plug-in's load of the scope's Nicks.cfg; file is the name to report.
LoadedList LoadList(PluginScope& scope, const std::string& file);

// One call: reads the file and loads it in a scope of its own, which is gone again on return.
// Throws UnreadableFile for the file, std::runtime_error when nickscheck itself cannot do the
// work (no folder for temporary files...).
LoadedList LoadListFile(const std::string& path);

}  // namespace seatkeeper::nickscheck
