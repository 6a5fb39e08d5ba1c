// The catalogue of nickscheck's findings: for each kind of finding its code, its severity, the
// text that says what the plug-in does with the line, the fix, and the section of the operator's
// guide that explains the rule. The text report, the JSON report and the tests all read this one
// table. A code names what is wrong in the file; where one mistake has effects of different
// weight or needs different words, it has one kind per effect (e.g. a `*` on a Serial line).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "tools/nickscheck/output/text.h"

namespace seatkeeper::nickscheck {

enum class Severity { Warning, Error };

// "error" or "warning": the same word in the text and in the JSON report.
const char* SeverityName(Severity severity);

enum class FindingKind : uint8_t {
    // The file as a whole.
    Utf16,
    ByteOrderMark,
    ByteOrderMarkHarmless,
    Utf8Nicknames,
    CrLineEnds,
    ReservesNothing,
    ExampleList,
    // Lines.
    LongLine,
    NulByte,
    CarriageReturn,
    CarriageReturnInHeader,
    ShortLine,
    EmptyHeader,
    LongName,
    BlankInName,
    QuotedName,
    ControlInName,
    IndentedHeader,
    UnclosedHeader,
    HeaderComment,
    CommentStyle,
    BeforeSection,
    IndentedKeyLine,
    IndentedKeyLineHarmless,
    TabAfterKey,
    TabAfterKeyHarmless,
    UnknownKey,
    UnknownKeyHarmless,
    KeySign,
    KeySignHarmless,
    KeySplit,
    KeySplitHarmless,
    KeyOtherName,
    KeyOtherNameHarmless,
    UnknownKeyNoGuess,
    ExtraWords,
    InlineComment,
    InlineCommentSerial,
    TabInPattern,
    TabInSerial,
    LongAddress,
    EmptySerialLine,
    SerialLength,
    SerialPunctuation,
    KeyInAddressLine,
    // Patterns that can match nothing, or not what was meant.
    Cidr,
    CidrPartial,
    Range,
    RangeAcross,
    Comma,
    Ipv6Address,
    Ipv6HostName,
    PartAbove255,
    TooManyParts,
    TooFewParts,
    LeadingZero,
    LetterForPart,
    LookalikeDigit,
    LetterInAddress,
    SingleAddress,
    TrailingDot,
    LeadingDot,
    NoAddress,
    NoHostName,
    // Records.
    Shadowed,
    ShadowedBan,
    StarSerialNarrows,
    StarSerialHarmless,
    HostNameCase,
    StarWithHostNames,
    OpenSeat,
    ExampleEntry,
};

struct FindingEntry {
    FindingKind kind;
    const char* code;  // short and stable, e.g. "unknown-key"
    // An error where the plug-in does other than the line says in a way that changes who gets
    // in; a warning where it changes nothing or the line is probably not what was meant. Where
    // one mistake may do either, it has two kinds with the same texts (e.g. UnknownKey and
    // UnknownKeyHarmless).
    Severity severity;
    // Templates: "{name}" stands for a value the check gives (see Fill). Quoted values are
    // shown with Printable.
    const char* message;  // what the plug-in does with the line, in plain words
    const char* fix;      // the suggested fix; null when none is obvious
    const char* guide;    // the heading of the guide's section that explains the rule
};

// Every kind, in the order of the enumeration.
std::span<const FindingEntry> Catalogue();
const FindingEntry& EntryOf(FindingKind kind);

struct Finding {
    int line = 0;  // physical line of the file, from 1
    FindingKind kind = FindingKind::UnknownKey;
    std::string message;
    std::string fix;  // empty when none

    const FindingEntry& Entry() const { return EntryOf(kind); }
    const char* Code() const { return Entry().code; }
    Severity GetSeverity() const { return Entry().severity; }
};

// A finding of kind at line, its texts filled in with the values.
Finding MakeFinding(int line, FindingKind kind, std::initializer_list<TemplateValue> values = {});

}  // namespace seatkeeper::nickscheck
