// The console commands that change Nicks.cfg and show the loaded list. A change reads the file,
// edits its text (reserved/nick_file_edit.h), writes it safely (reserved/nick_file_write.h),
// reloads the list through the level-load routine and says what changed, line by line.
#include "console/nick_commands.h"

#include <string>
#include <string_view>
#include <vector>

#include "console/level_load.h"
#include "host/patches.h"
#include "log/messages.h"
#include "log/server_log.h"
#include "platform/platform.h"
#include "reserved/nick_file_edit.h"
#include "reserved/nick_file_write.h"
#include "reserved/nick_list.h"
#include "reserved/slot_manager.h"
#include "support/ascii_case.h"

namespace seatkeeper::console {

namespace {

namespace messages = log::messages;
using reserved::NickEditAction;
using reserved::NickEditChange;
using reserved::NickEditStatus;

// In bytes, for one pattern word of addnick; a single longer word refuses the whole command.
inline constexpr size_t kLongestPattern = 127;
// Names that listnicks prints at most; further matches are only counted.
inline constexpr int kListedNamesShown = 50;
// In milliseconds of the tick count: 900000 / 60000 = 15 minutes. Here it serves to work out the
// time left that shownick prints.
inline constexpr uint32_t kTemporarySlotLifetime = 900000;
inline constexpr uint32_t kMinute = 60000;

bool IsControl(char c) {
    // Where char is signed, a byte such as 0xE9 would be negative, fall below 0x20 and count as a
    // control character; as unsigned it is 233 and passes.
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 || code == 0x7F;
}

// Line feeds and carriage returns count as controls, so a nickname or pattern that passes cannot
// break into a second line of Nicks.cfg.
bool HasControl(std::string_view text) {
    for (char c : text) {
        if (IsControl(c))
            return true;
    }
    return false;
}

// The argument text, the text inside the double quotes when it is wholly in them.
std::string_view Unquoted(const char* argument) {
    // A string_view must not be built from a null pointer. Null becomes empty text, which is
    // refused as a nickname but lists everything as a filter.
    std::string_view text = argument != nullptr ? argument : "";
    // The length test keeps a lone quote from serving as both the opening and the closing one; a
    // pair with nothing between them gives empty text.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

// A nickname the list can hold: 1 to 63 characters, none of them a control character.
bool IsValidNickname(std::string_view nickname) {
    // The size must stay below the capacity, not equal it, to leave room for the terminator in
    // WideNickname.
    return !nickname.empty() &&
           nickname.size() < static_cast<size_t>(reserved::kNicknameCapacity) &&
           !HasControl(nickname);
}

// The nickname as the log and the list take it: each byte the character of the same code.
struct WideNickname {
    char16_t text[reserved::kNicknameCapacity] = {};
    explicit WideNickname(std::string_view nickname) {
        // Stops one short of the capacity, so the zero-filled array keeps its terminator. Longer
        // text would be cut silently, which is why IsValidNickname runs before a WideNickname is
        // made.
        for (size_t i = 0; i < nickname.size() && i + 1 < std::size(text); ++i) {
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(nickname[i]));
        }
    }
};

// Tells the operator why the file was not edited.
void ReportProblem(reserved::NickFileProblem problem, int32_t line) {
    // Utf16 and ByteOrderMark are reported without a line number; the other problems name the line
    // they were found on.
    switch (problem) {
        case reserved::NickFileProblem::Utf16:
            log::ServerLog(messages::kEditUtf16);
            break;
        case reserved::NickFileProblem::ByteOrderMark:
            log::ServerLog(messages::kEditByteOrderMark);
            break;
        case reserved::NickFileProblem::ZeroByte:
            log::ServerLog(messages::kEditZeroByte, line);
            break;
        case reserved::NickFileProblem::Utf8Header:
            log::ServerLog(messages::kEditUtf8Header, line);
            break;
        case reserved::NickFileProblem::LongLine:
            log::ServerLog(messages::kEditLongLine, line);
            break;
        case reserved::NickFileProblem::None:
            break;
    }
}

// The text of the line the change added to the new file.
std::string LineOfText(const std::string& text, int32_t line) {
    size_t start = 0;
    for (int32_t n = 1; n < line && start != std::string::npos; ++n) {
        start = text.find('\n', start);
        if (start != std::string::npos)
            ++start;
    }
    // The text has fewer lines than asked for: the answer is empty.
    if (start == std::string::npos)
        return {};
    size_t end = text.find('\n', start);
    // A last line without a line feed has end at npos, and npos as the length takes the rest of
    // the text.
    std::string result = text.substr(start, end == std::string::npos ? end : end - start);
    if (!result.empty() && result.back() == '\r')
        result.pop_back();
    return result;
}

// Says what changed in the file, one line per change.
void ReportChanges(NickEditAction action, const WideNickname& nickname,
                   const reserved::NickEditResult& edit) {
    using Kind = NickEditChange::Kind;
    // Runs only after the file was written, so nothing is announced that did not reach it.
    for (const NickEditChange& change : edit.changes) {
        switch (action) {
            case NickEditAction::Ban:
                if (change.kind == Kind::SectionAdded)
                    log::ServerLog(messages::kBanAddedSection, nickname.text, change.line);
                else
                    log::ServerLog(messages::kBanAdded, nickname.text, change.line);
                break;
            case NickEditAction::AddSeat: {
                const int32_t keyLine =
                    change.kind == Kind::SectionAdded ? change.line + 1 : change.line;
                const std::string written = LineOfText(edit.text, keyLine);
                if (change.kind == Kind::SectionAdded)
                    log::ServerLog(messages::kSeatAddedSection, nickname.text, change.line,
                                   written.c_str());
                else
                    log::ServerLog(messages::kSeatAdded, nickname.text, change.line,
                                   written.c_str());
                break;
            }
            case NickEditAction::Unban:
                if (change.kind == Kind::SectionRemoved)
                    log::ServerLog(messages::kUnbanSection, nickname.text, change.line,
                                   change.lines);
                else
                    log::ServerLog(messages::kUnbanLine, nickname.text, change.line);
                break;
            case NickEditAction::Delete:
                log::ServerLog(messages::kDeleted, nickname.text, change.line, change.lines);
                break;
        }
    }
}

// One change of the file from the console: checked, made, written, reloaded and told.
void ChangeNickFile(const char* command, NickEditAction action, std::string_view nickname,
                    std::string_view addressWords) {
    // Comes before every other check, and AddNickRun relies on that order when it hands over
    // patterns it has not finished checking.
    if (ServerReady == 0) {
        log::ServerLog(messages::kEditNotReady, command);
        return;
    }
    if (!IsValidNickname(nickname)) {
        log::ServerLog(messages::kEditBadNickname, command);
        return;
    }
    const WideNickname wide(nickname);

    std::string previous;
    // A failed read must end the command: going on with empty text would write a file without the
    // entries it already holds.
    const platform::FileRead read = platform::ReadWholeFile(reserved::kNickListFile, previous);
    if (read == platform::FileRead::Failed) {
        log::ServerLog(messages::kEditReadFailed,
                       reserved::SystemErrorText(platform::GetLastError()));
        return;
    }
    // Without a file the edit starts from empty text, and the write is told that there was none.
    const bool hadFile = read == platform::FileRead::Read;
    if (!hadFile)
        previous.clear();

    const reserved::NickEditResult edit =
        reserved::EditNickText(previous, action, nickname, addressWords);
    // The edit has only been made in memory so far. Changed alone goes on to the write; the other
    // statuses log their reason and leave the file as it was.
    switch (edit.status) {
        case NickEditStatus::Refused:
            ReportProblem(edit.problem, edit.line);
            return;
        case NickEditStatus::AlreadyBanned:
            log::ServerLog(messages::kBanAlready, wide.text, edit.line);
            return;
        case NickEditStatus::NotBanned:
            log::ServerLog(messages::kUnbanNotBanned, wide.text);
            return;
        case NickEditStatus::NotListed:
            log::ServerLog(messages::kDeleteNotListed, wide.text);
            return;
        case NickEditStatus::IsBanned:
            log::ServerLog(messages::kSeatBanned, wide.text, edit.line);
            return;
        case NickEditStatus::Changed:
            break;
    }

    const reserved::NickFileWrite write = reserved::WriteNickFile(edit.text, previous, hadFile);
    // Returns before the reload, so the loaded list stays as it was. A temporary file that could
    // not be removed gets a second line with its own error.
    if (!write.written) {
        log::ServerLog(messages::kEditWriteFailed, reserved::NickFileStepText(write.failedStep),
                       reserved::SystemErrorText(write.error));
        if (write.temporaryLeft)
            log::ServerLog(messages::kEditTemporaryLeft,
                           reserved::SystemErrorText(write.removeError));
        return;
    }
    ReportChanges(action, wide, edit);
    // True both for a "*" the operator typed and for the one AddNickRun fills in when no pattern
    // is given.
    if (action == NickEditAction::AddSeat && addressWords == "*")
        log::ServerLog(messages::kSeatAnyAddress, wide.text);
    // The list as the next level load will read it; temporary slots stay.
    LoadNickList();
    log::ServerLog(messages::kListReloaded);
}

// The words of text split at runs of spaces.
std::vector<std::string_view> WordsOf(std::string_view text) {
    // The words are views into the caller's text and stay valid only as long as it does.
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ')
            ++i;
        // Trailing spaces bring start to the end of the text with no word after it; without this
        // test an empty word would be added.
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The patterns of a record as the operator wrote them, "any" for the default "*".
template <class Patterns>
std::string PatternList(const Patterns& patterns) {
    std::string list;
    for (const auto& pattern : patterns) {
        if (!list.empty())
            list += ' ';
        list += pattern.text;
    }
    // Compares the whole joined list, so only a lone "*" reads as "any"; "*" beside other patterns
    // is shown as written.
    return list == "*" ? std::string("any") : list;
}

bool MatchesFilter(const char16_t* nickname, std::string_view filter) {
    if (filter.empty())
        return true;
    // The nickname comparison ignores the case of A-Z; so does the filter.
    std::string name;
    // The filter is narrow text, so characters up to 0xFF keep their code, the reverse of
    // WideNickname, and higher ones become '?' instead of being cut to an unrelated byte.
    for (const char16_t* c = nickname; *c != u'\0'; ++c) {
        name += support::FoldAsciiCase(static_cast<char>(*c > 0xFF ? '?' : *c));
    }
    std::string pattern;
    for (char c : filter)
        pattern += support::FoldAsciiCase(c);
    return reserved::WildcardMatch(pattern.c_str(), name.c_str());
}

}  // namespace

void BanNickRun(const char* argument) {
    // The whole argument is the nickname, spaces included, so Big Joe means the same with or
    // without quotes. The address words are empty, as only addnick has patterns.
    ChangeNickFile("bannick", NickEditAction::Ban, Unquoted(argument), {});
}

void UnbanNickRun(const char* argument) {
    ChangeNickFile("unbannick", NickEditAction::Unban, Unquoted(argument), {});
}

void DeleteNickRun(const char* argument) {
    ChangeNickFile("delnick", NickEditAction::Delete, Unquoted(argument), {});
}

void AddNickRun(const char* argument) {
    // The nickname is the first word, or the text in double quotes; the patterns follow.
    std::string_view text = argument != nullptr ? argument : "";
    std::string_view nickname;
    std::string_view rest;
    // Needs a closing quote; otherwise the text is split at the first space and the quote stays in
    // the nickname. In "Big Joe" 10.0.* the closing quote is at 8, so the nickname is the 7
    // characters from 1 and the rest follows the quote.
    if (!text.empty() && text.front() == '"' && text.find('"', 1) != std::string_view::npos) {
        const size_t close = text.find('"', 1);
        nickname = text.substr(1, close - 1);
        rest = text.substr(close + 1);
    } else {
        const size_t blank = text.find(' ');
        nickname = text.substr(0, blank);
        // Without a space, blank is npos, and npos + 1 wraps to 0: the nickname would be read
        // again as a pattern.
        rest = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    }
    // Must outlive the ChangeNickFile call, since the patterns passed to it are a view into this
    // string.
    std::string words;
    for (std::string_view word : WordsOf(rest)) {
        if (word.size() > kLongestPattern || HasControl(word)) {
            if (ServerReady == 0)
                break;  // the not-ready refusal below comes first
            log::ServerLog(messages::kEditBadPattern);
            return;
        }
        // Joined again with single spaces, whatever runs of spaces the operator typed.
        if (!words.empty())
            words += ' ';
        words += word;
    }
    // No pattern: a seat from any address, written out so that the file says so.
    const std::string_view patterns = words.empty() ? std::string_view("*") : words;
    ChangeNickFile("addnick", NickEditAction::AddSeat, nickname, patterns);
}

// Answers from the loaded list, not from Nicks.cfg, so an edit made by hand shows only after a
// reload.
void ShowNickRun(const char* argument) {
    const std::string_view nickname = Unquoted(argument);
    if (!IsValidNickname(nickname)) {
        log::ServerLog(messages::kEditBadNickname, "shownick");
        return;
    }
    const WideNickname wide(nickname);
    reserved::SlotManager* manager = reserved::GetSlotManager();
    const reserved::ReservedNick* record =
        manager != nullptr ? manager->FindReservedNick(wide.text) : nullptr;
    // Also taken when there is no manager. Below, banned is tested before temporary, the same
    // order as in ListNicksRun, so a record with both flags reads as banned in either command.
    if (record == nullptr) {
        log::ServerLog(messages::kShowNotListed, wide.text);
    } else if (record->banned != 0) {
        log::ServerLog(messages::kShowBanned, record->nickname);
    } else if (record->temporary != 0) {
        // Unsigned subtraction stays right when the tick count wraps: created at 0xFFFFF000 and
        // read at 0x1000 gives 0x2000, or 8192 ms.
        const uint32_t age = platform::GetTickCount() - record->createdTick;
        // An age past the lifetime gives 0; the plain subtraction would wrap to a huge time left.
        const uint32_t left = age >= kTemporarySlotLifetime ? 0 : kTemporarySlotLifetime - age;
        // Rounds up to whole minutes: 50000 ms left shows 1, 60001 ms shows 2, and 0 stays 0.
        log::ServerLog(messages::kShowTemporary, record->nickname,
                       static_cast<int>((left + kMinute - 1) / kMinute));
    } else {
        log::ServerLog(messages::kShowReserved, record->nickname,
                       PatternList(record->addressPatterns).c_str(),
                       PatternList(record->serialPatterns).c_str());
    }
}

void ListNicksRun(const char* argument) {
    const std::string_view filter = Unquoted(argument);
    reserved::SlotManager* manager = reserved::GetSlotManager();
    if (manager == nullptr)
        return;
    // This local does not get in the way of reserved::ReservedNick below, because a name before ::
    // is looked up only among namespaces and types.
    int reserved = 0;
    int banned = 0;
    int temporary = 0;
    // Points into the manager's own list, so the list must not change before the names are
    // printed.
    std::vector<const reserved::ReservedNick*> shown;
    int more = 0;
    // Taken by reference because Find's answer is compared by address; a copy would never match.
    for (const reserved::ReservedNick& record : manager->reservedNicks) {
        // A record that an earlier one of the same nickname shadows decides nothing.
        if (manager->reservedNicks.Find(record.nickname) != &record)
            continue;
        if (!MatchesFilter(record.nickname, filter))
            continue;
        // Each record that passes the filter adds to exactly one count, including those beyond the
        // names shown.
        if (record.banned != 0)
            ++banned;
        else if (record.temporary != 0)
            ++temporary;
        else
            ++reserved;
        // With 130 matches, 50 names are kept and more ends at 80.
        if (static_cast<int>(shown.size()) < kListedNamesShown)
            shown.push_back(&record);
        else
            ++more;
    }
    log::ServerLog(messages::kListCounts, reserved, banned, temporary);
    for (const reserved::ReservedNick* record : shown) {
        const char* state = record->banned != 0      ? "banned"
                            : record->temporary != 0 ? "temporary"
                                                     : "reserved";
        log::ServerLog(messages::kListName, record->nickname, state);
    }
    if (more > 0)
        log::ServerLog(messages::kListMore, more);
}

}  // namespace seatkeeper::console
