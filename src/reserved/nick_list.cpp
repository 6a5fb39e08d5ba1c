// The nick-list loader, which reads Nicks.cfg into the reserved list.
#include "reserved/nick_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "reserved/slot_manager.h"
#include "support/ascii_case.h"
#include "support/dual_string.h"

namespace seatkeeper::reserved {

namespace {

inline constexpr int kLineBufferSize = 1024;
inline constexpr int kSectionNameCapacity = 128;
inline constexpr int kSerialLength = 32;
inline constexpr size_t kReadBlockSize = 8192;

// Copies to out the characters of the available ones at start that need no care, at most most of
// them: up to the first CR or LF. Answers how many it copied. Both readers take lines this way, a
// run at a time rather than a call per character.
size_t CopyPlainRun(const char* start, size_t available, char* out, size_t most) {
    size_t run = std::min(available, most);
    if (const void* lineFeed = std::memchr(start, '\n', run))
        run = static_cast<size_t>(static_cast<const char*>(lineFeed) - start);
    if (const void* carriageReturn = std::memchr(start, '\r', run))
        run = static_cast<size_t>(static_cast<const char*>(carriageReturn) - start);
    std::memcpy(out, start, run);
    return run;
}

// The file read through a buffer of its own, a block at a time: the loader takes it character by
// character, and a call of the runtime per character would cost more than all the rest.
class FileReader {
  public:
    explicit FileReader(std::FILE* file) : file_(file) {}

    // The next character as an unsigned char, or EOF.
    int Get() {
        if (position_ == length_) {
            length_ = std::fread(buffer_, 1, sizeof buffer_, file_);
            position_ = 0;
            if (length_ == 0) {
                return EOF;
            }
        }
        return static_cast<unsigned char>(buffer_[position_++]);
    }
    // Gives back the character the last Get answered (not EOF).
    void Unget() { --position_; }

    // Copies to out the characters read in already that need no care, at most most of them: up
    // to the next CR or LF or the end of the block. Answers how many it took; 0 when the next
    // character is a CR or an LF or the block is used up. Lines are taken a run at a time, not a
    // call per character.
    size_t TakePlain(char* out, size_t most) {
        const size_t run = CopyPlainRun(buffer_ + position_, length_ - position_, out, most);
        position_ += run;
        return run;
    }

  private:
    std::FILE* file_;
    char buffer_[kReadBlockSize];
    size_t position_ = 0;
    size_t length_ = 0;
};

// A text in memory, read like the file.
class TextReader {
  public:
    explicit TextReader(std::string_view text) : text_(text) {}

    int Get() {
        if (position_ == text_.size())
            return EOF;
        return static_cast<unsigned char>(text_[position_++]);
    }
    void Unget() { --position_; }
    size_t Position() const { return position_; }

    // As FileReader::TakePlain: the characters up to the next CR or LF, at most most of them.
    size_t TakePlain(char* out, size_t most) {
        const size_t run =
            CopyPlainRun(text_.data() + position_, text_.size() - position_, out, most);
        position_ += run;
        return run;
    }

  private:
    std::string_view text_;
    size_t position_ = 0;
};

// Closes the file however the load ends.
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads the next piece of the file: the characters up to and including the next LF, at most
// kLinePieceLength of them, zero-terminated. A CR directly before an LF is part of the line
// end and is dropped, so CR LF files read like LF files whatever the C runtime's text mode
// does. Answers the number of bytes read, 0 when nothing was left to read.
template <class Reader>
size_t ReadPiece(Reader& file, char (&buffer)[kLineBufferSize]) {
    int length = 0;
    while (length < kLinePieceLength) {
        length += static_cast<int>(
            file.TakePlain(buffer + length, static_cast<size_t>(kLinePieceLength - length)));
        if (length == kLinePieceLength)
            break;
        // A CR, an LF, or the first character of the next block.
        int c = file.Get();
        if (c == EOF)
            break;
        if (c == '\r') {
            int next = file.Get();
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                file.Unget();
            }
        }
        buffer[length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[length] = '\0';
    return static_cast<size_t>(length);
}

// Removes every space and LF from the end of the line; answers the remaining length.
size_t TrimLineEnd(char* line) {
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\n')) {
        line[--length] = '\0';
    }
    return length;
}

// Compares with A-Z taken as a-z and every other character exactly.
bool KeyEquals(std::string_view word, const char* key) {
    for (char c : word) {
        if (*key == '\0' || support::FoldAsciiCase(c) != support::FoldAsciiCase(*key))
            return false;
        ++key;
    }
    return *key == '\0';
}

// The first word of the line as the dual string's tokenizer finds it (FindWord with n = 1): the
// characters before the first space, empty when the line begins with one. Read in place.
std::string_view FirstWord(const char* line) {
    return std::string_view(line, std::strcspn(line, " "));
}

// Hands take words 2 up to words of the line, in order, each as the dual string's tokenizer
// finds it (FindWord), in one walk of the line instead of two per word. words is the line's
// CountWords; take is called exactly words - 1 times, with an empty word where FindWord finds
// none.
template <typename Take>
void ForEachArgument(const char* line, int32_t words, Take take) {
    int32_t taken = 0;
    int32_t word = 1;
    size_t start = 0;
    size_t i = 0;
    for (; line[i] != '\0'; ++i) {
        if (line[i] != ' ')
            continue;
        if (word >= 2) {
            take(std::string_view(line + start, i - start));
            if (++taken == words - 1)
                return;
        }
        ++word;
        while (line[i] == ' ')
            ++i;
        start = i;
        if (line[i] == '\0')
            break;
    }
    if (word >= 2 && taken < words - 1) {
        take(start < i ? std::string_view(line + start, i - start) : std::string_view());
        ++taken;
    }
    for (; taken < words - 1; ++taken)
        take(std::string_view());
}

// The working state of one load.
struct Section {
    char name[kSectionNameCapacity] = {};  // empty while no section is open
    ReservedNick record;
    // A header whose name a nickname cannot hold was read: its key lines are ignored up to the
    // next header, so that they reach no other section.
    bool skipping = false;

    bool IsOpen() const { return name[0] != '\0'; }

    // Takes the header of the given length. A name that fits a nickname opens a section for it;
    // a longer one opens none (answers false): cut to fit, it would be another player's
    // nickname, and the ban or the restriction meant for the long name would fall on that
    // player.
    bool Open(const char* header, size_t headerLength) {
        std::fill(std::begin(name), std::end(name), '\0');
        record.banned = 0;
        record.needsHostName = 0;
        record.addressPatterns.clear();
        record.slotGranted = 0;
        record.serialPatterns.clear();
        record.temporary = 0;
        record.createdTick = 0;

        const size_t nameLength = headerLength - 2;
        skipping = nameLength > static_cast<size_t>(kNicknameCapacity - 1);
        if (skipping)
            return false;
        std::memcpy(name, header + 1, nameLength);
        std::fill(std::begin(record.nickname), std::end(record.nickname), u'\0');
        for (size_t i = 0; i < nameLength; ++i) {
            record.nickname[i] = static_cast<char16_t>(static_cast<unsigned char>(name[i]));
        }
        return true;
    }
};

void AddAddressPatterns(ReservedNick& record, const char* line, int32_t words) {
    ForEachArgument(line, words, [&record](std::string_view word) {
        AddressPattern pattern;
        word.copy(pattern.text, kAddressTextCapacity - 1);
        if (IsHostNamePattern(pattern.text)) {
            pattern.isHostName = 1;
            record.needsHostName = 1;
        }
        record.addressPatterns.push_back(pattern);
    });
}

void AddSerialPatterns(ReservedNick& record, const char* line, int32_t words) {
    ForEachArgument(line, words, [&record](std::string_view word) {
        if (word.size() == kSerialLength) {
            SerialPattern pattern;
            std::memcpy(pattern.text, word.data(), kSerialLength);
            record.serialPatterns.push_back(pattern);
        }
    });
}

// Which key a key line's first word is, in the loader's order of comparison; UnknownKey for none.
LineOutcome KeyOf(std::string_view word) {
    if (KeyEquals(word, kBannedKey))
        return LineOutcome::Banned;
    if (KeyEquals(word, kSeatkeeperKey))
        return LineOutcome::Seatkeeper;
    if (KeyEquals(word, kAddressKey))
        return LineOutcome::Address;
    if (KeyEquals(word, kSerialKey))
        return LineOutcome::Serial;
    return LineOutcome::UnknownKey;
}

// What a trimmed line is, before any key is looked at: KeyLine stands for a key line of the open
// section. Headers are told apart by whether their name fits a nickname.
inline constexpr LineOutcome kKeyLine = LineOutcome::Banned;
LineOutcome ClassifyLine(const char* line, size_t length, bool sectionOpen, bool skipping) {
    if (length <= 2)
        return LineOutcome::TooShort;
    if (line[0] == ';')
        return LineOutcome::Comment;
    if (line[0] == '[' && line[length - 1] == ']') {
        return length - 2 > static_cast<size_t>(kNicknameCapacity - 1)
                   ? LineOutcome::SkippedSectionHeader
                   : LineOutcome::Header;
    }
    if (sectionOpen)
        return kKeyLine;
    return skipping ? LineOutcome::SkippedSectionKeyLine : LineOutcome::OutsideSection;
}

LineObserver lineObserver = nullptr;
void* lineObserverContext = nullptr;
SectionObserver sectionObserver = nullptr;

// Commits the open section and, when observed, tells the observer which record it became.
template <bool kObserved>
void CommitSection(SlotManager& manager, ReservedNick& record) {
    const size_t index = manager.CommitNick(record);
    if constexpr (kObserved) {
        if (sectionObserver != nullptr)
            sectionObserver(index, lineObserverContext);
    }
}

// Answers which key the line had. The words are those of the line's dual string, found in the
// line itself: no copy per line.
LineOutcome ApplyKeyLine(ReservedNick& record, const char* line) {
    const LineOutcome outcome = KeyOf(FirstWord(line));
    switch (outcome) {
        case LineOutcome::Banned:
            record.banned = 1;
            break;
        case LineOutcome::Seatkeeper:
            record.slotGranted = 1;
            break;
        case LineOutcome::Address:
        case LineOutcome::Serial: {
            int32_t words = support::CountWords(line);
            if (words >= 2) {
                if (outcome == LineOutcome::Address)
                    AddAddressPatterns(record, line, words);
                else
                    AddSerialPatterns(record, line, words);
            }
            break;
        }
        default:
            break;
    }
    return outcome;
}

// Reads the file's sections into the list, committing each at the next header and the last
// at the end of the file. Built twice: with the line observer's reports, and without them for
// the plug-in, whose lines then pay nothing for the observer.
template <bool kObserved>
void ReadSections(SlotManager& manager, std::FILE* file) {
    Section section;
    FileReader reader(file);
    char line[kLineBufferSize];
    LineReport report;
    while (size_t pieceLength = ReadPiece(reader, line)) {
        if constexpr (kObserved) {
            ++report.number;
            report.pieceLength = pieceLength;
            report.endsWithLineFeed = line[pieceLength - 1] == '\n';
            report.holdsNul = std::memchr(line, '\0', pieceLength) != nullptr;
        }
        size_t length = TrimLineEnd(line);
        LineOutcome outcome = ClassifyLine(line, length, section.IsOpen(), section.skipping);
        if (outcome == LineOutcome::Header || outcome == LineOutcome::SkippedSectionHeader) {
            if (section.IsOpen())
                CommitSection<kObserved>(manager, section.record);
            outcome = section.Open(line, length) ? LineOutcome::Header
                                                 : LineOutcome::SkippedSectionHeader;
        } else if (outcome == kKeyLine) {
            outcome = ApplyKeyLine(section.record, line);
        }
        if constexpr (kObserved) {
            report.line = line;
            report.length = length;
            report.outcome = outcome;
            report.section = section.IsOpen() ? &section.record : nullptr;
            lineObserver(report, lineObserverContext);
        }
    }
    if (section.IsOpen())
        CommitSection<kObserved>(manager, section.record);
}

}  // namespace

void SetLineObserver(LineObserver observer, void* context, SectionObserver committed) {
    lineObserver = observer;
    lineObserverContext = context;
    sectionObserver = committed;
}

LineObserverSetting CurrentLineObserver() {
    return {lineObserver, lineObserverContext, sectionObserver};
}

void ScanNickText(std::string_view text, std::vector<ScannedPiece>& pieces) {
    pieces.clear();
    TextReader reader(text);
    char line[kLineBufferSize];
    bool open = false;
    bool skipping = false;
    size_t offset = 0;
    while (size_t pieceLength = ReadPiece(reader, line)) {
        ScannedPiece piece;
        piece.offset = offset;
        piece.length = reader.Position() - offset;
        piece.endsWithLineFeed = line[pieceLength - 1] == '\n';
        offset = reader.Position();
        piece.trimmedLength = TrimLineEnd(line);
        piece.outcome = ClassifyLine(line, piece.trimmedLength, open, skipping);
        if (piece.outcome == LineOutcome::Header) {
            open = true;
            skipping = false;
        } else if (piece.outcome == LineOutcome::SkippedSectionHeader) {
            open = false;
            skipping = true;
        } else if (piece.outcome == kKeyLine) {
            piece.outcome = KeyOf(FirstWord(line));
        }
        pieces.push_back(piece);
    }
}

NickListRead ReadNickList(SlotManager& manager) {
    manager.ClearForReload();

    // Binary mode: the line end rule above is applied by ReadPiece on every platform.
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(kNickListFile, "rb"));
    if (file == nullptr)
        return NickListRead::NotOpened;

    // Running out of memory ends the reading there. Every record is committed whole or not at
    // all, so the list then holds the temporary records and the sections read before, complete;
    // the section being read is dropped.
    try {
        if (lineObserver != nullptr)
            ReadSections<true>(manager, file.get());
        else
            ReadSections<false>(manager, file.get());
    } catch (const std::bad_alloc&) {
        return NickListRead::CutShort;
    }
    return NickListRead::Loaded;
}

bool IsHostNamePattern(std::string_view word) {
    const std::string_view kept = word.substr(0, kAddressTextCapacity - 1);
    return std::any_of(kept.begin(), kept.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

}  // namespace seatkeeper::reserved
