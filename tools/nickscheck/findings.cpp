/*
 * Holds the wording and severity of the findings in one constant table and builds Finding objects
 * from it. A caller hands MakeFinding a line, a kind and values; the kind is the index of the
 * table row, and the values fill the `{...}` places in the row's message and fix. Because of that
 * indexing the rows have to stand in the order of the enumeration, which is checked at compile
 * time. Catalogue gives the whole table to code that wants to list it.
 */
#include "tools/nickscheck/findings.h"

#include <iterator>

namespace seatkeeper::nickscheck {

namespace {

// Entries of one group share one of these constants, so the group's text is spelled the same in
// each of them.
constexpr const char* kRulesSection = "Rules that surprise";
constexpr const char* kLinesSection = "Lines";
constexpr const char* kPatternsSection = "Patterns";

// Shared by UnknownKey and UnknownKeyNoGuess, which differ in the fix: only the first has a key to
// suggest. The key names are written out here, so a new key means changing this text too.
constexpr const char* kUnknownKey =
    "`{word}` is no key; the plug-in ignores the line. The keys are Banned, Seatkeeper, IP and "
    "Serial.";
// Shared by ShortLine and EmptyHeader. The limit of 2 characters is part of the text and does not
// follow a constant.
constexpr const char* kShortLine =
    "The line `{line}` is too short to mean anything: the plug-in ignores every line of 2 "
    "characters or fewer.";

// Each row gives the kind, a short identifier, the severity, the message, the fix and the group.
// Identifiers are not unique: `leading-blank` stands for three kinds and `star-serial` for two, so
// code that needs the exact case must go by the kind. A null fix means there is no advice to give.
// The names in braces have to match those the checker passes for that kind, so renaming one means
// changing both places. The star-serial texts spell out 32 themselves, whereas serial-length takes
// its number through `{needed}`.
constexpr FindingEntry kCatalogue[] = {
    {FindingKind::LongLine, "long-line", Severity::Error,
     "The line is longer than {piece} characters; the plug-in reads it in pieces of {piece}, each "
     "as a line of its own, so from character {next} on the rest is read as a separate line.",
     "Split the line: an IP or Serial key may be given on several lines.", kRulesSection},
    {FindingKind::NulByte, "nul-byte", Severity::Error,
     "The line holds a zero byte (NUL); the plug-in reads the line only up to it and sees "
     "`{seen}`.",
     "Remove the zero byte; save the file as plain text.", kRulesSection},
    {FindingKind::CarriageReturn, "carriage-return", Severity::Error,
     "A carriage return (CR) stands inside the line, not as part of a CR LF line end; the plug-in "
     "keeps it as a character of the word it stands in.",
     "Save the file with LF or CR LF line ends only.", kRulesSection},
    {FindingKind::ShortLine, "short-line", Severity::Warning, kShortLine, nullptr, kRulesSection},
    {FindingKind::EmptyHeader, "short-line", Severity::Warning, kShortLine,
     "A section header needs a nickname between the brackets.", kRulesSection},
    {FindingKind::LongName, "long-name", Severity::Error,
     "The section name has {length} characters; a nickname holds at most {most}, so the plug-in "
     "skips the section with its key lines.",
     "Shorten the name to the nickname the player really uses.", kRulesSection},
    {FindingKind::BlankInName, "blank-in-name", Severity::Warning,
     "The section name `{name}` has a blank at its edge; the plug-in keeps it as part of the "
     "nickname.",
     "Write the nickname right after '[' and right before ']'.", kRulesSection},
    {FindingKind::IndentedHeaderInSection, "leading-blank", Severity::Error,
     "The section header begins with a blank, so the plug-in does not take it as a header: it "
     "reads a key line with an empty key and ignores it, and the key lines after it go on filling "
     "the section before it.",
     "Remove the blanks before '['.", kRulesSection},
    {FindingKind::IndentedHeaderBeforeSections, "leading-blank", Severity::Error,
     "The section header begins with a blank, so the plug-in does not take it as a header: it "
     "reads a key line with an empty key and ignores it.",
     "Remove the blanks before '['.", kRulesSection},
    {FindingKind::IndentedKeyLine, "leading-blank", Severity::Error,
     "The key line begins with a blank, so its first word is empty: the plug-in ignores the line.",
     "Remove the blanks at the start of the line.", kRulesSection},
    {FindingKind::UnclosedHeaderInSection, "unclosed-header", Severity::Error,
     "The line begins with '[' but does not end with ']', so it is no section header: the plug-in "
     "ignores it, and the key lines after it go on filling the section before it.",
     "End the line with ']' and put nothing after it.", kRulesSection},
    {FindingKind::UnclosedHeaderBeforeSections, "unclosed-header", Severity::Error,
     "The line begins with '[' but does not end with ']', so it is no section header: the plug-in "
     "ignores it.",
     "End the line with ']' and put nothing after it.", kRulesSection},
    {FindingKind::BeforeSection, "before-section", Severity::Error,
     "The key line stands before any section header; the plug-in ignores it.",
     "Move it into the section of the nickname it is meant for.", kRulesSection},
    {FindingKind::TabAfterKey, "tab-after-key", Severity::Error,
     "A tab joins the key `{key}` to its value; the plug-in splits words at spaces only, so it "
     "sees the word `{word}`, which is no key, and ignores the line.",
     "Put a space, not a tab, after `{key}`.", kRulesSection},
    {FindingKind::UnknownKey, "unknown-key", Severity::Error, kUnknownKey,
     "Did you mean `{meant}`?", kLinesSection},
    {FindingKind::UnknownKeyNoGuess, "unknown-key", Severity::Error, kUnknownKey, nullptr,
     kLinesSection},
    {FindingKind::ExtraWords, "extra-words", Severity::Warning,
     "The plug-in reads only the key `{key}` here and ignores the words after it.",
     "Write the key alone on its line.", kRulesSection},
    {FindingKind::LongAddress, "long-address", Severity::Error,
     "The pattern has {length} characters; the plug-in cuts it to its first {most}: `{kept}`.",
     "Shorten the pattern; a '*' can stand for a long run of characters.", kRulesSection},
    {FindingKind::EmptySerialLine, "empty-key", Severity::Warning,
     "The Serial line names no serial; the plug-in adds nothing.",
     "Give the serial hashes after the key, separated by spaces.", kLinesSection},
    {FindingKind::SerialLength, "serial-length", Severity::Error,
     "The serial `{serial}` has {length} characters; the plug-in takes only words of exactly "
     "{needed} characters and skips this one.",
     "A serial hash has {needed} characters: copy it whole.", kRulesSection},
    {FindingKind::Shadowed, "shadowed", Severity::Error,
     "The section `[{name}]` has the same nickname as the section at line {first} (the plug-in "
     "compares nicknames with A-Z equal to a-z); the first section answers every join, so this "
     "one never takes effect.",
     "Merge the two sections into one.", kRulesSection},
    {FindingKind::StarSerialNarrows, "star-serial", Severity::Error,
     "The plug-in skips `*` on a Serial line (it is not 32 characters long), so the section "
     "allows only the serials it lists: a player with any other serial is kicked.",
     "To allow every serial, remove the section's Serial lines.", kRulesSection},
    {FindingKind::StarSerialHarmless, "star-serial", Severity::Warning,
     "The plug-in skips `*` on a Serial line (it is not 32 characters long); the section allows "
     "every serial anyway, as it lists no serial of 32 characters.",
     "Remove the `*`.", kRulesSection},
    {FindingKind::HostNameCase, "host-name-case", Severity::Warning,
     "The host-name pattern `{pattern}` has capital letters; with a wildcard the plug-in matches "
     "it case-sensitively, and reverse-DNS names usually come in lower case.",
     "Write it in lower case: `{lower}`.", kPatternsSection},
    {FindingKind::StarWithHostNames, "star-with-host-names", Severity::Warning,
     "The address pattern `{star}` admits every address, so the host-name patterns beside it "
     "decide nothing; they only make every join of this nickname wait for the reverse lookup.",
     "Remove `{star}` to admit only the listed names, or remove the host-name patterns.",
     kRulesSection},
};

// Compares each row's kind with its position, so a row that was inserted, swapped or doubled in
// the wrong place stops the build instead of giving findings the text of another kind.
constexpr bool InKindOrder() {
    for (size_t i = 0; i < std::size(kCatalogue); ++i) {
        if (static_cast<size_t>(kCatalogue[i].kind) != i)
            return false;
    }
    return true;
}
static_assert(InKindOrder(), "the catalogue lists every kind once, in the enumeration's order");
// Covers what the order check cannot see: with the last row removed, the remaining rows would
// still be in order. A row added after StarWithHostNames needs this line changed to name the new
// last kind.
static_assert(std::size(kCatalogue) == static_cast<size_t>(FindingKind::StarWithHostNames) + 1);

}  // namespace

const char* SeverityName(Severity severity) {
    // Whatever is not an Error is named a warning, so a third severity would need a branch of its
    // own.
    return severity == Severity::Error ? "error" : "warning";
}

// The span views the constant table, so it stays valid for the whole run and callers need no copy.
std::span<const FindingEntry> Catalogue() {
    return kCatalogue;
}

const FindingEntry& EntryOf(FindingKind kind) {
    // Indexes without a range check: the kind's value has to be below the number of rows.
    return kCatalogue[static_cast<size_t>(kind)];
}

// Message and fix are filled from the same values, so a value may serve either text. For instance
// `{needed}` of serial-length appears in both, and `{meant}` of unknown-key appears in the fix
// alone.
Finding MakeFinding(int line, FindingKind kind, std::initializer_list<TemplateValue> values) {
    const FindingEntry& entry = EntryOf(kind);
    Finding finding;
    finding.line = line;
    finding.kind = kind;
    finding.message = Fill(entry.message, values);
    // A row without a fix gives an empty string, so readers of the finding test for empty and
    // never meet a null pointer.
    finding.fix = entry.fix != nullptr ? Fill(entry.fix, values) : std::string();
    return finding;
}

}  // namespace seatkeeper::nickscheck
