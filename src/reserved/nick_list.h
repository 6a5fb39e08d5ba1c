// The nick-list loader, which reads Nicks.cfg into the reserved list. The level-load routine
// built on it is the console's (console/level_load.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace seatkeeper::reserved {

struct ReservedNick;
struct SlotManager;

inline constexpr const char* kNickListFile = "Nicks.cfg";

// The keys of a key line, in the order the loader compares them (A-Z equal a-z).
inline constexpr const char* kBannedKey = "Banned";
inline constexpr const char* kSeatkeeperKey = "Seatkeeper";
inline constexpr const char* kAddressKey = "IP";
inline constexpr const char* kSerialKey = "Serial";

// The most characters one read of the file takes: a longer line arrives in pieces.
inline constexpr int kLinePieceLength = 1022;

// Whether the loader takes a word of an IP line for a host-name pattern: a letter A-Z or a-z
// among the characters it keeps of the word (its first 127; a longer word is cut).
bool IsHostNamePattern(std::string_view word);

// What a run of the loader came to.
enum class NickListRead : uint8_t {
    Loaded,     // the whole file was read
    CutShort,   // memory ran out: the temporary records and the whole sections read before
    NotOpened,  // the file could not be opened: only the temporary records
};

// The loader: the manager's records from the file go, its temporary records stay in front, and
// the sections of Nicks.cfg (in the current directory) are appended in file order. Nothing else
// of the manager, the host or the log is touched. Running out of memory ends the reading (every
// record is committed whole or not at all); any other exception goes on to the caller, with the
// file closed.
NickListRead ReadNickList(SlotManager& manager);

// What the loader made of one piece of the file.
enum class LineOutcome : uint8_t {
    TooShort,        // 2 characters or fewer after trimming: ignored
    Comment,         // ";" first: ignored
    Header,          // a section header: the section before it committed, a new one opened
    OutsideSection,  // a key line before any section header: ignored
    UnknownKey,      // a key line whose first word is no key: ignored
    Banned,          // a key line of each key, applied to the open section
    Seatkeeper,
    Address,
    Serial,
    // A section header whose name is longer than a nickname holds (more than 63 characters):
    // the section before it is committed, and no section is opened for this name.
    SkippedSectionHeader,
    // A key line after such a header, up to the next header: it belongs to the skipped section
    // and is ignored, whatever its key.
    SkippedSectionKeyLine,
};

// One piece of the file as the loader read and handled it.
struct LineReport {
    int32_t number = 0;      // pieces counted from 1
    size_t pieceLength = 0;  // bytes read, line end included (CR LF counts as the LF)
    bool endsWithLineFeed = false;
    bool holdsNul = false;       // a zero byte among the bytes read
    const char* line = nullptr;  // after trimming, up to the first zero byte
    size_t length = 0;
    LineOutcome outcome = LineOutcome::TooShort;
    const ReservedNick* section = nullptr;  // the open section's record after the line, or null
};

// Called for every piece of the file while one is set: a checker sees what became of each line.
// Null (the plug-in's setting) costs one test per line. Not synchronised: set it only while no
// load runs.
using LineObserver = void (*)(const LineReport& report, void* context);
// Called, beside a line observer, each time the loader commits the open section: record is the
// index the section's record took in the manager's list. The section before a header is
// committed before that header's piece is reported, the last one after the last piece. A section
// the loader drops (memory ran out) is never reported.
using SectionObserver = void (*)(size_t record, void* context);
void SetLineObserver(LineObserver observer, void* context, SectionObserver committed = nullptr);
// The observers set now, with their context; all null when none is.
struct LineObserverSetting {
    LineObserver observer = nullptr;
    void* context = nullptr;
    SectionObserver committed = nullptr;
};
LineObserverSetting CurrentLineObserver();

// One piece of a text as the loader reads it: where it lies in the text, and what the loader
// makes of it. The console's edits of Nicks.cfg find their lines through this, so that they see
// exactly the sections the loader reads.
struct ScannedPiece {
    size_t offset = 0;  // of the piece's first byte in the text
    size_t length = 0;  // its bytes in the text, line end (LF or CR LF) included
    bool endsWithLineFeed = false;
    size_t trimmedLength = 0;  // the line after trimming (a header's name is bytes 1 to this - 2)
    LineOutcome outcome = LineOutcome::TooShort;
};
// The pieces of text in order, read and judged by the loader's own rules (a key line's outcome is
// its key; the text's zero bytes are read as the loader reads them, up to the first in a piece).
void ScanNickText(std::string_view text, std::vector<ScannedPiece>& pieces);

}  // namespace seatkeeper::reserved
