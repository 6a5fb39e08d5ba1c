// The console's changes to Nicks.cfg as text in, text out: a ban, an unban, a seat and the
// removal of a nickname, each touching only the lines it names and keeping every other byte of the
// operator's file. The sections are found as the loader reads them (ScanNickText) and the
// nickname as the plug-in compares it (NicknamesEqual), so a change falls on the section that
// governs the nickname at the next load.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace seatkeeper::reserved {

enum class NickEditAction : uint8_t {
    Ban,      // a Banned line under the governing section's header, or a new section
    Unban,    // every Banned line of every section of the nickname
    AddSeat,  // an IP line in the governing section, or a new section
    Delete,   // every section of the nickname
};

// Why a file is not edited: the loader would not read it as the operator sees it.
enum class NickFileProblem : uint8_t {
    None,
    Utf16,          // saved as UTF-16 ("Unicode")
    ByteOrderMark,  // UTF-8 with a byte-order mark: the first line is not what it looks like
    ZeroByte,       // a zero byte, which ends the loader's reading of its line
    Utf8Header,     // a section name with UTF-8 letters, which the plug-in reads byte by byte
    LongLine,       // a line longer than the loader reads at once
};

enum class NickEditStatus : uint8_t {
    Changed,        // text holds the new file
    AlreadyBanned,  // Ban: the governing section is banned (line)
    NotBanned,      // Unban: no section of the nickname has a Banned line
    NotListed,      // Delete: no section of the nickname
    IsBanned,       // AddSeat: the governing section is banned (line); unban first
    Refused,        // the file has a problem (problem, line)
};

// One change, by the line it concerns: an added line or section by its line in the new file, a
// removed line or section by its line in the old one.
struct NickEditChange {
    enum class Kind : uint8_t { LineAdded, SectionAdded, LineRemoved, SectionRemoved };
    Kind kind = Kind::LineAdded;
    int32_t line = 0;
    int32_t lines = 1;  // how many lines the change added or removed
};

struct NickEditResult {
    NickEditStatus status = NickEditStatus::Changed;
    std::string text;  // Changed: the whole new file
    std::vector<NickEditChange> changes;
    NickFileProblem problem = NickFileProblem::None;
    int32_t line = 0;  // AlreadyBanned, IsBanned: the Banned line; Refused: the line at fault
};

// The line end a new line of text takes: CR LF when the text has any, LF when it has line ends
// but no CR LF; an empty text (a new file) takes CR LF.
std::string_view LineEndOf(std::string_view text);

// What the loader would not read as the operator sees it, with the line at fault (1 for the
// file's start); None when the text can be edited.
NickFileProblem FindNickFileProblem(std::string_view text, int32_t& line);

// The change applied to text (the whole file; empty for a missing one). nickname is the bytes of
// the nickname, each the character of the same code, 1 to 63 of them; addressWords is the rest of
// an IP line for AddSeat ("10.0.0.* dsl-*"), unused otherwise.
NickEditResult EditNickText(std::string_view text, NickEditAction action, std::string_view nickname,
                            std::string_view addressWords = {});

}  // namespace seatkeeper::reserved
