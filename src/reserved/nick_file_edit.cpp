// The console's changes to Nicks.cfg as text in, text out.
#include "reserved/nick_file_edit.h"

#include <algorithm>
#include <cstring>

#include "reserved/nick_list.h"
#include "reserved/reserved_list.h"
#include "reserved/slot_manager.h"

namespace seatkeeper::reserved {

namespace {

// Whether the bytes are valid UTF-8 with at least one character beyond ASCII: an editor that
// saved the file as UTF-8 gave that letter two or more bytes.
bool IsUtf8BeyondAscii(std::string_view bytes) {
    bool beyond = false;
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        if (i + extra >= bytes.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        }
        beyond = true;
        i += extra + 1;
    }
    return beyond;
}

// A nickname's bytes as the loader stores a section name: each byte the character of its code.
void WidenName(std::string_view name, char16_t (&wide)[kNicknameCapacity]) {
    std::fill(std::begin(wide), std::end(wide), u'\0');
    const size_t length = std::min(name.size(), static_cast<size_t>(kNicknameCapacity - 1));
    for (size_t i = 0; i < length; ++i) {
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(name[i]));
    }
}

bool IsKnownKey(LineOutcome outcome) {
    return outcome == LineOutcome::Banned || outcome == LineOutcome::Seatkeeper ||
           outcome == LineOutcome::Address || outcome == LineOutcome::Serial;
}

bool IsKeyLine(LineOutcome outcome) {
    return IsKnownKey(outcome) || outcome == LineOutcome::UnknownKey;
}

// One section of the nickname: the pieces of its header, its Banned lines and its last key line.
struct NickSection {
    size_t header = 0;
    size_t lastKeyLine = 0;  // the header when the section has no key line
    std::vector<size_t> bannedLines;
    size_t knownKeyLines = 0;
};

// The sections of the nickname, in file order; the first governs.
std::vector<NickSection> FindSections(std::string_view text,
                                      const std::vector<ScannedPiece>& pieces,
                                      std::string_view nickname) {
    char16_t wanted[kNicknameCapacity];
    WidenName(nickname, wanted);
    std::vector<NickSection> sections;
    bool inWanted = false;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const ScannedPiece& piece = pieces[i];
        if (piece.outcome == LineOutcome::Header) {
            char16_t name[kNicknameCapacity];
            WidenName(text.substr(piece.offset + 1, piece.trimmedLength - 2), name);
            inWanted = NicknamesEqual(name, wanted);
            if (inWanted) {
                sections.push_back({i, i, {}, 0});
            }
        } else if (piece.outcome == LineOutcome::SkippedSectionHeader) {
            inWanted = false;
        } else if (inWanted && IsKeyLine(piece.outcome)) {
            NickSection& section = sections.back();
            section.lastKeyLine = i;
            if (IsKnownKey(piece.outcome))
                ++section.knownKeyLines;
            if (piece.outcome == LineOutcome::Banned)
                section.bannedLines.push_back(i);
        }
    }
    return sections;
}

// The pieces from first to last, both included, as one stretch of the text.
struct Stretch {
    size_t offset;
    size_t length;
};
Stretch PiecesStretch(const std::vector<ScannedPiece>& pieces, size_t first, size_t last) {
    return {pieces[first].offset, pieces[last].offset + pieces[last].length - pieces[first].offset};
}

// The text with the stretches removed (sorted by offset, not overlapping).
std::string WithoutStretches(std::string_view text, std::vector<Stretch> stretches) {
    std::sort(stretches.begin(), stretches.end(),
              [](const Stretch& a, const Stretch& b) { return a.offset < b.offset; });
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    for (const Stretch& stretch : stretches) {
        result.append(text.substr(from, stretch.offset - from));
        from = stretch.offset + stretch.length;
    }
    result.append(text.substr(from));
    return result;
}

// The text with line inserted after the piece (a line end first when the piece has none).
std::string WithLineAfter(std::string_view text, const ScannedPiece& piece, std::string_view line) {
    const std::string_view end = LineEndOf(text);
    const size_t at = piece.offset + piece.length;
    std::string result;
    result.reserve(text.size() + line.size() + 2 * end.size());
    result.append(text.substr(0, at));
    if (!piece.endsWithLineFeed) {
        result.append(end);
        result.append(line);
    } else {
        result.append(line);
        result.append(end);
    }
    result.append(text.substr(at));
    return result;
}

// The text with a new section at its end (a line end first when the last line has none).
std::string WithSectionAppended(std::string_view text, std::string_view nickname,
                                std::string_view keyLine) {
    const std::string_view end = LineEndOf(text);
    std::string result(text);
    if (!text.empty() && text.back() != '\n')
        result.append(end);
    result.append("[");
    result.append(nickname);
    result.append("]");
    result.append(end);
    result.append(keyLine);
    result.append(end);
    return result;
}

int32_t LineOf(size_t piece) {
    return static_cast<int32_t>(piece) + 1;
}

}  // namespace

std::string_view LineEndOf(std::string_view text) {
    if (text.empty() || text.find("\r\n") != std::string_view::npos)
        return "\r\n";
    return text.find('\n') != std::string_view::npos ? "\n" : "\r\n";
}

namespace {

// The problems of the text whose pieces the loader read are pieces (none when it has a zero byte:
// that is found first).
NickFileProblem FindProblem(std::string_view text, const std::vector<ScannedPiece>& pieces,
                            int32_t& line) {
    line = 1;
    if (text.size() >= 2 &&
        ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
        return NickFileProblem::Utf16;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        return NickFileProblem::ByteOrderMark;
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        // Text of a Latin alphabet in UTF-16 has a zero byte in every second place.
        if (zero <= 1)
            return NickFileProblem::Utf16;
        line = static_cast<int32_t>(std::count(text.begin(), text.begin() + zero, '\n')) + 1;
        return NickFileProblem::ZeroByte;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        const ScannedPiece& piece = pieces[i];
        if (!piece.endsWithLineFeed && i + 1 < pieces.size()) {
            line = LineOf(i);
            return NickFileProblem::LongLine;
        }
        if (piece.outcome == LineOutcome::Header &&
            IsUtf8BeyondAscii(text.substr(piece.offset + 1, piece.trimmedLength - 2))) {
            line = LineOf(i);
            return NickFileProblem::Utf8Header;
        }
    }
    return NickFileProblem::None;
}

}  // namespace

NickFileProblem FindNickFileProblem(std::string_view text, int32_t& line) {
    std::vector<ScannedPiece> pieces;
    ScanNickText(text, pieces);
    return FindProblem(text, pieces, line);
}

NickEditResult EditNickText(std::string_view text, NickEditAction action, std::string_view nickname,
                            std::string_view addressWords) {
    NickEditResult result;
    std::vector<ScannedPiece> pieces;
    ScanNickText(text, pieces);
    result.problem = FindProblem(text, pieces, result.line);
    if (result.problem != NickFileProblem::None) {
        result.status = NickEditStatus::Refused;
        return result;
    }
    result.line = 0;
    const std::vector<NickSection> sections = FindSections(text, pieces, nickname);
    const int32_t newSectionLine = static_cast<int32_t>(pieces.size()) + 1;
    using Kind = NickEditChange::Kind;

    switch (action) {
        case NickEditAction::Ban: {
            if (sections.empty()) {
                result.text = WithSectionAppended(text, nickname, kBannedKey);
                result.changes.push_back({Kind::SectionAdded, newSectionLine, 2});
                break;
            }
            const NickSection& governing = sections.front();
            if (!governing.bannedLines.empty()) {
                result.status = NickEditStatus::AlreadyBanned;
                result.line = LineOf(governing.bannedLines.front());
                break;
            }
            result.text = WithLineAfter(text, pieces[governing.header], kBannedKey);
            result.changes.push_back({Kind::LineAdded, LineOf(governing.header) + 1, 1});
            break;
        }
        case NickEditAction::AddSeat: {
            std::string keyLine(kAddressKey);
            keyLine += ' ';
            keyLine += addressWords;
            if (sections.empty()) {
                result.text = WithSectionAppended(text, nickname, keyLine);
                result.changes.push_back({Kind::SectionAdded, newSectionLine, 2});
                break;
            }
            const NickSection& governing = sections.front();
            if (!governing.bannedLines.empty()) {
                result.status = NickEditStatus::IsBanned;
                result.line = LineOf(governing.bannedLines.front());
                break;
            }
            result.text = WithLineAfter(text, pieces[governing.lastKeyLine], keyLine);
            result.changes.push_back({Kind::LineAdded, LineOf(governing.lastKeyLine) + 1, 1});
            break;
        }
        case NickEditAction::Unban: {
            std::vector<Stretch> removed;
            for (const NickSection& section : sections) {
                if (section.bannedLines.empty())
                    continue;
                if (section.knownKeyLines == section.bannedLines.size()) {
                    // Nothing but Banned: an empty section would reserve the nickname from any
                    // address, so the section goes whole.
                    removed.push_back(PiecesStretch(pieces, section.header, section.lastKeyLine));
                    result.changes.push_back(
                        {Kind::SectionRemoved, LineOf(section.header),
                         static_cast<int32_t>(section.lastKeyLine - section.header + 1)});
                    continue;
                }
                for (size_t banned : section.bannedLines) {
                    removed.push_back(PiecesStretch(pieces, banned, banned));
                    result.changes.push_back({Kind::LineRemoved, LineOf(banned), 1});
                }
            }
            if (removed.empty()) {
                result.status = NickEditStatus::NotBanned;
                break;
            }
            result.text = WithoutStretches(text, removed);
            break;
        }
        case NickEditAction::Delete: {
            if (sections.empty()) {
                result.status = NickEditStatus::NotListed;
                break;
            }
            std::vector<Stretch> removed;
            for (const NickSection& section : sections) {
                removed.push_back(PiecesStretch(pieces, section.header, section.lastKeyLine));
                result.changes.push_back(
                    {Kind::SectionRemoved, LineOf(section.header),
                     static_cast<int32_t>(section.lastKeyLine - section.header + 1)});
            }
            result.text = WithoutStretches(text, removed);
            break;
        }
    }
    return result;
}

}  // namespace seatkeeper::reserved
