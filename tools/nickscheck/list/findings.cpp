/*
 * Holds the wording and severity of the findings as one constant table, and turns a kind of
 * finding plus the values of a case into finished sentences. The table is indexed directly by the
 * number of the FindingKind, so its order is part of the code, and static assertions stop the
 * build when the two drift apart. MakeFinding looks up the entry with EntryOf and fills its
 * message and its fix from one list of values. Catalogue hands out the same table whole.
 * Everything here is constant, so no call has to come before another.
 */
#include "tools/nickscheck/list/findings.h"

#include <iterator>

namespace seatkeeper::nickscheck {

namespace {

// These titles are the last column of the catalogue. They are independent of severity: one section
// can hold both errors and warnings. Entries name the constant, not a literal, so that a title is
// spelled the same in every entry that uses it.
constexpr const char* kSavingSection = "Saving the file";
// Used where the file reads well but acts otherwise than it looks: example entries left in place,
// a section hidden by an earlier one of the same nickname, a seat open to anyone.
constexpr const char* kDangerSection = "Dangerous surprises";
constexpr const char* kLinesSection = "Lines";
constexpr const char* kPatternsSection = "Patterns";
constexpr const char* kRulesSection = "Rules that surprise";

// Texts several kinds share: a mistake whose effect may be an error or harmless has two kinds
// with the same words and different severities.
constexpr const char* kSaveAsAnsi =
    "Save the file as ANSI (Notepad: File, Save As, Encoding: ANSI).";
// Three bytes become three characters because the plug-in takes each byte as one. They stand
// before whatever the first line holds, so a header there no longer begins with '['. Whether that
// costs anything depends on the line, hence one kind as error and one as warning. {effect} is
// followed by a full stop here, so its value must be a clause without one.
constexpr const char* kByteOrderMark =
    "The file begins with a UTF-8 byte-order mark, which the plug-in reads as three characters of "
    "the first line: {effect}.";
// Shared by ShortLine, which has no fix, and EmptyHeader, which has one. `[]` is exactly 2
// characters long and so falls under this rule before it could count as a header.
constexpr const char* kShortLine =
    "The line `{line}` is too short to mean anything: the plug-in ignores every line of 2 "
    "characters or fewer.";
// Here, unlike in the byte-order mark text, {effect} stands after the full stop: its value must be
// a whole sentence with its own punctuation. The same holds for the other texts that end in
// {effect} without a full stop. {blank} must read on from \"begins with\".
constexpr const char* kIndentedKeyLine =
    "The key line begins with {blank}, so the plug-in finds no key in it and ignores the line. "
    "{effect}";
constexpr const char* kTabAfterKey =
    "A tab joins the key `{key}` to its value; the plug-in splits words at spaces only, so it sees "
    "the word `{word}`, which is no key, and ignores the line. {effect}";
// For a misspelt key with a likely candidate: `Bannd` as {word} and `Banned` as {meant}. Without a
// candidate there is nothing to put in {meant}; UnknownKeyNoGuess has its own text for that, which
// lists the four keys instead.
constexpr const char* kUnknownKey =
    "`{word}` is no key (did you mean `{meant}`?); the plug-in ignores the line. {effect}";
constexpr const char* kKeySign =
    "`{word}` is no key: the plug-in splits words at spaces only, so `{sign}` joins the key "
    "`{meant}` to its value, and the line is ignored. {effect}";
// For a key written as more than one word, such as `Seat keeper`. The plug-in looks for a key in
// the first word of a line only, and `Seat` is none.
constexpr const char* kKeySplit =
    "`{word}` is no key: the key `{meant}` is one word, and the plug-in ignores the line. {effect}";
// For a word that means the right thing but is not the key's name. {what} must be a noun phrase
// that follows \"the key for\": \"an address\" gives \"the key for an address is `IP`\".
constexpr const char* kKeyOtherName =
    "`{word}` is no key: the key for {what} is `{meant}`, and the plug-in ignores the line. "
    "{effect}";
// Shared by the unknown-key pairs, Cidr, LeadingZero and TrailingDot. {rewrite} is shown to the
// operator as text to copy, so a finding of these kinds may be made only when a complete
// replacement is known; a kind without one needs another fix or none.
constexpr const char* kWriteRewrite = "Write `{rewrite}`.";
constexpr const char* kInlineCommentFix =
    "Remove the comment from the line (`{rewrite}`) and put it on a line of its own that begins "
    "with `;`.";
// Fits a tab after the key as well as one among the values, since the plug-in splits at spaces
// only. {rewrite} is the line or part of it with the tab replaced.
constexpr const char* kTabFix = "Put a space where the tab is: `{rewrite}`.";
constexpr const char* kNotRead =
    "`{pattern}` is {what}, which the plug-in does not read: it compares the pattern with the "
    "player's address as text, so it matches no address. {effect}";
// Used by two kinds with the same cure but different costs. `2001::1` has no letter and simply
// matches no address; `fe80::1` has letters, so the plug-in takes it for a host name, and every
// join of that nickname waits for a lookup besides.
constexpr const char* kIpv6Fix =
    "Give the player's IPv4 address instead; the log line of a refusal shows it.";
constexpr const char* kCarriageReturnFix =
    "If your editor shows a line break there, let nickscheck write a copy in which it is one: "
    "`nickscheck --fix-line-ends Nicks-fixed.cfg {file}`, and put the copy in place of {file}; "
    "otherwise delete the invisible character (delete the character after it and type it again).";
// For a part above 255 and for too many parts, where the right address cannot be worked out from
// the wrong one. TooFewParts has a fix of its own, because there the missing parts can be covered
// by a wildcard.
constexpr const char* kPartsFix =
    "Check the address: it has four parts, each a number from 0 to 255.";

// One entry per kind: the kind, the code, the severity, the message, the fix (nullptr for none)
// and the section. The code is not unique: CrLineEnds, CarriageReturn and CarriageReturnInHeader
// are all `carriage-return`, so look an entry up by its kind. The names in braces are a contract
// with the code that makes the finding: renaming one here means renaming it there too, and the
// compiler does not check that.
constexpr FindingEntry kCatalogue[] = {
    {FindingKind::Utf16, "utf-16", Severity::Error,
     "The file is saved as UTF-16 (Notepad's \"Unicode\"), two bytes for each character; the "
     "plug-in reads it byte by byte, finds a zero byte in every line, and {effect}.",
     kSaveAsAnsi, kSavingSection},
    {FindingKind::ByteOrderMark, "byte-order-mark", Severity::Error, kByteOrderMark, kSaveAsAnsi,
     kSavingSection},
    {FindingKind::ByteOrderMarkHarmless, "byte-order-mark", Severity::Warning, kByteOrderMark,
     kSaveAsAnsi, kSavingSection},
    {FindingKind::Utf8Nicknames, "utf-8", Severity::Warning,
     "The file is saved as UTF-8, which writes each letter beyond A-Z as two or more bytes, and "
     "the "
     "plug-in reads each byte as a character of its own: {effect}.",
     kSaveAsAnsi, kSavingSection},
    {FindingKind::CrLineEnds, "carriage-return", Severity::Error,
     "The lines of the file end with a carriage return (CR) alone, as old Mac editors save them; "
     "the plug-in ends a line only at a line feed (LF), so it reads the whole file as one line "
     "and {effect}.",
     "Let nickscheck write a corrected copy, `nickscheck --fix-line-ends Nicks-fixed.cfg "
     "{file}`, and put it in place of {file}. Or in Notepad (Windows 10 version 1809 or later, "
     "whose status bar shows \"Macintosh (CR)\" for this file): select all, copy, File, New, "
     "paste, and save the new file as {file} with Encoding ANSI; a new file of Notepad has "
     "Windows (CRLF) line ends, which the plug-in reads.",
     kSavingSection},
    {FindingKind::ReservesNothing, "reserves-nothing", Severity::Warning,
     "The file lists no nickname: the plug-in reserves no seat and bans nobody.",
     "Add a section for each regular: a line `[Nickname]` and below it an IP line with the "
     "player's address, as in Nicks.example.cfg.",
     kRulesSection},
    {FindingKind::ExampleList, "example-list", Severity::Warning,
     "The file holds the sections of the package's example list (Nicks.example.cfg) unchanged: "
     "{effect}.",
     "Replace the example's sections with your own players: a section `[Nickname]` for each, with "
     "the player's address on an IP line.",
     kDangerSection},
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
     kCarriageReturnFix, kRulesSection},
    {FindingKind::CarriageReturnInHeader, "carriage-return", Severity::Error,
     "A carriage return (CR) stands right after the ']' of `[{name}]`, not as part of a CR LF line "
     "end; the plug-in keeps it as a character of the line, so the line does not end with ']' "
     "and is no section header: {name} is NOT listed{swallow}.",
     kCarriageReturnFix, kRulesSection},
    {FindingKind::ShortLine, "short-line", Severity::Warning, kShortLine, nullptr, kRulesSection},
    {FindingKind::EmptyHeader, "short-line", Severity::Warning, kShortLine,
     "A section header needs a nickname between the brackets.", kRulesSection},
    {FindingKind::LongName, "long-name", Severity::Error,
     "The section name has {length} characters; a nickname holds at most {most}, so the plug-in "
     "skips the section with its key lines: it lists no nickname and bans or restricts nobody.",
     "Shorten the name to the nickname the player really uses.", kRulesSection},
    {FindingKind::BlankInName, "blank-in-name", Severity::Error,
     "The section name `{name}` has a blank at its edge; the plug-in keeps it as part of the "
     "nickname, so a player who joins as {bare} is NOT listed.",
     "Write the nickname right after '[' and right before ']': `[{bare}]`.", kRulesSection},
    {FindingKind::QuotedName, "quoted-name", Severity::Error,
     "The section name `{name}` is in quotes; the plug-in keeps them as part of the nickname, so "
     "it lists `{name}` and a player who joins as {bare} is NOT listed.",
     "Write the nickname without quotes: `[{bare}]`.", kRulesSection},
    {FindingKind::ControlInName, "control-in-name", Severity::Error,
     "The section name `{name}` holds {bytes}, in ANSI (Windows-1252) {letters}; the plug-in "
     "reads each byte as the character of the same code, an invisible control character, so a "
     "player whose nickname has {those} is NOT listed.",
     "The plug-in can list a nickname only with the letters of Latin-1 (A-Z, and from 0xA0 on: "
     "\u00E9, \u00FC, \u00DF and the like); ask the player to play under a nickname without "
     "{those}, and list that one.",
     kRulesSection},
    {FindingKind::IndentedHeader, "leading-blank", Severity::Error,
     "The section header begins with {blank}, so the plug-in does not take it as a header: "
     "{name} is NOT listed{swallow}.",
     "Remove what stands before '[': `{rewrite}`.", kRulesSection},
    {FindingKind::UnclosedHeader, "unclosed-header", Severity::Error,
     "The line begins with '[' but does not end with ']', so it is no section header: {name} is "
     "NOT listed{swallow}.",
     "End the line with ']' and put nothing after it: `{rewrite}`.", kRulesSection},
    {FindingKind::HeaderComment, "inline-comment", Severity::Error,
     "The plug-in knows no comment after a header: with `{comment}` after it, the line does not "
     "end with ']', so it is no section header: {name} is NOT listed{swallow}.",
     "Put the comment on a line of its own that begins with `;`, and the header alone: "
     "`{rewrite}`.",
     kRulesSection},
    {FindingKind::CommentStyle, "comment-style", Severity::Warning,
     "The line is meant as a comment and the plug-in does ignore it, but it takes only a line that "
     "begins with `;` as a comment: it ignores this one as {why}.",
     "Begin a comment with `;` as the first character of the line: `{rewrite}`.", kLinesSection},
    {FindingKind::BeforeSection, "before-section", Severity::Error,
     "The key line stands before any section header, so it belongs to no nickname and the plug-in "
     "ignores it; {where}.",
     "Move it below the header of the nickname it is meant for.", kRulesSection},
    {FindingKind::IndentedKeyLine, "leading-blank", Severity::Error, kIndentedKeyLine,
     "Remove what stands before the key: `{rewrite}`.", kRulesSection},
    {FindingKind::IndentedKeyLineHarmless, "leading-blank", Severity::Warning, kIndentedKeyLine,
     "Remove what stands before the key: `{rewrite}`.", kRulesSection},
    {FindingKind::TabAfterKey, "tab-after-key", Severity::Error, kTabAfterKey, kTabFix,
     kRulesSection},
    {FindingKind::TabAfterKeyHarmless, "tab-after-key", Severity::Warning, kTabAfterKey, kTabFix,
     kRulesSection},
    {FindingKind::UnknownKey, "unknown-key", Severity::Error, kUnknownKey, kWriteRewrite,
     kLinesSection},
    {FindingKind::UnknownKeyHarmless, "unknown-key", Severity::Warning, kUnknownKey, kWriteRewrite,
     kLinesSection},
    {FindingKind::KeySign, "unknown-key", Severity::Error, kKeySign, kWriteRewrite, kLinesSection},
    {FindingKind::KeySignHarmless, "unknown-key", Severity::Warning, kKeySign, kWriteRewrite,
     kLinesSection},
    {FindingKind::KeySplit, "unknown-key", Severity::Error, kKeySplit, kWriteRewrite,
     kLinesSection},
    {FindingKind::KeySplitHarmless, "unknown-key", Severity::Warning, kKeySplit, kWriteRewrite,
     kLinesSection},
    {FindingKind::KeyOtherName, "unknown-key", Severity::Error, kKeyOtherName, kWriteRewrite,
     kLinesSection},
    {FindingKind::KeyOtherNameHarmless, "unknown-key", Severity::Warning, kKeyOtherName,
     kWriteRewrite, kLinesSection},
    {FindingKind::UnknownKeyNoGuess, "unknown-key", Severity::Error,
     "`{word}` is no key; the plug-in ignores the line. The keys are Banned, Seatkeeper, IP and "
     "Serial.",
     nullptr, kLinesSection},
    {FindingKind::ExtraWords, "extra-words", Severity::Warning,
     "The plug-in reads only the key `{key}` here and ignores the words after it.",
     "Write the key alone on its line; a comment goes on a line of its own that begins with `;`.",
     kRulesSection},
    {FindingKind::InlineComment, "inline-comment", Severity::Error,
     "The plug-in knows no comment after values: `{comment}` on this IP line becomes the "
     "pattern{s} {stored} of {name}{wait}.",
     kInlineCommentFix, kRulesSection},
    {FindingKind::InlineCommentSerial, "inline-comment", Severity::Warning,
     "The plug-in knows no comment after values: it reads `{comment}` on this Serial line as "
     "serials and skips its words, as none has 32 characters; here that does no harm.",
     kInlineCommentFix, kRulesSection},
    {FindingKind::TabInPattern, "tab-in-value", Severity::Error,
     "A tab stands in `{word}`: the plug-in splits words at spaces only and keeps a tab at the end "
     "of a line, so the tab is part of the pattern and it matches nothing. {effect}",
     kTabFix, kRulesSection},
    {FindingKind::TabInSerial, "tab-in-value", Severity::Error,
     "A tab stands in `{word}`: the plug-in splits words at spaces only, so it reads one word of "
     "{length} characters and skips it as a serial. {effect}",
     kTabFix, kRulesSection},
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
    {FindingKind::SerialPunctuation, "serial-length", Severity::Error,
     "The serial `{serial}` has {length} characters with its {marks}; the plug-in takes only "
     "words of exactly {needed} characters and skips this one. {effect}",
     "Remove the {marks}: `{rewrite}`.", kRulesSection},
    {FindingKind::KeyInAddressLine, "key-in-ip-line", Severity::Error,
     "The key `{key}` stands inside an IP line; the plug-in reads a key only as the first word of "
     "a line, so {stored} of {name}, and with the letters of `{key}` every join of {name} waits "
     "for a host-name lookup. {effect}",
     "Give each key a line of its own: {rewrite}.", kLinesSection},
    {FindingKind::Cidr, "cidr", Severity::Error, kNotRead, kWriteRewrite, kPatternsSection},
    {FindingKind::CidrPartial, "cidr", Severity::Error, kNotRead,
     "Only whole parts of an address can be wild: list `{first}` to `{last}`, one pattern each, "
     "or widen it to `{wider}`.",
     kPatternsSection},
    {FindingKind::Range, "address-range", Severity::Error, kNotRead,
     "Write the addresses one by one, separated by spaces, or a whole part as `*`: `{wider}` "
     "admits the range and more.",
     kPatternsSection},
    {FindingKind::RangeAcross, "address-range", Severity::Error, kNotRead,
     "Write the addresses one by one, separated by spaces.", kPatternsSection},
    {FindingKind::Comma, "comma", Severity::Error,
     "`{pattern}` holds a comma, which the plug-in keeps as part of the pattern (it separates "
     "patterns at spaces only), so it matches no {what}. {effect}",
     "Separate the patterns with spaces only: `{rewrite}`.", kPatternsSection},
    {FindingKind::Ipv6Address, "ipv6", Severity::Error,
     "`{pattern}` is an IPv6 address; the plug-in sees the players' IPv4 addresses only "
     "(a.b.c.d), so it matches no address. {effect}",
     kIpv6Fix, kPatternsSection},
    {FindingKind::Ipv6HostName, "ipv6", Severity::Error,
     "`{pattern}` is an IPv6 address; the plug-in sees the players' IPv4 addresses only, and as "
     "the pattern has letters it takes it for a host name: it matches nothing and makes every join "
     "of {name} wait for a host-name lookup. {effect}",
     kIpv6Fix, kPatternsSection},
    {FindingKind::PartAbove255, "address-part", Severity::Error,
     "`{pattern}` has the part {part}, above 255, which no address has: it matches no address. "
     "{effect}",
     kPartsFix, kPatternsSection},
    {FindingKind::TooManyParts, "address-part", Severity::Error,
     "`{pattern}` has {parts} parts; an address has four, so it matches no address. {effect}",
     kPartsFix, kPatternsSection},
    {FindingKind::TooFewParts, "address-part", Severity::Error,
     "`{pattern}` has only {parts} parts and no `*`; an address has four, so it matches no "
     "address. {effect}",
     "For every address that begins so, write `{rewrite}`.", kPatternsSection},
    {FindingKind::LeadingZero, "leading-zero", Severity::Error,
     "`{pattern}` writes a part with a leading zero; the plug-in compares it with the address as "
     "the server writes it, without leading zeros, so it matches no address. {effect}",
     kWriteRewrite, kPatternsSection},
    {FindingKind::LetterForPart, "letter-in-address", Severity::Error,
     "`{pattern}` has a letter, so the plug-in takes it for a host name, not for an address with "
     "`x` standing for a part: it matches no address, and every join of {name} waits for a "
     "host-name lookup. {effect}",
     "Write `*` for a whole part: `{rewrite}`.", kPatternsSection},
    {FindingKind::LookalikeDigit, "letter-in-address", Severity::Error,
     "`{pattern}` has {part} where an address has a digit, so the plug-in takes it for a host "
     "name: it matches no address, and every join of {name} waits for a host-name lookup. "
     "{effect}",
     "Write the digits: `{rewrite}`.", kPatternsSection},
    {FindingKind::LetterInAddress, "letter-in-address", Severity::Error,
     "`{pattern}` is written like an address but has {part} in it, so the plug-in takes it for a "
     "host name: it matches no address, and every join of {name} waits for a host-name lookup. "
     "{effect}",
     "An address holds only digits, dots and the wildcards `*` and `?`: correct it (the log line "
     "of a refusal shows the player's address).",
     kPatternsSection},
    {FindingKind::SingleAddress, "single-address", Severity::Warning,
     "`{pattern}` is a single address: the plug-in compares the pattern with the player's whole "
     "address, so it admits only a player at exactly {pattern}, not the network it begins.",
     "For the network write `{rewrite}`.", kPatternsSection},
    {FindingKind::TrailingDot, "trailing-dot", Severity::Error,
     "The host-name pattern `{pattern}` ends with a dot; a resolved name never does, so it matches "
     "no name. {effect}",
     kWriteRewrite, kPatternsSection},
    {FindingKind::LeadingDot, "leading-dot", Severity::Error,
     "The host-name pattern `{pattern}` begins with a dot; a resolved name never does, so it "
     "matches no name. {effect}",
     "For every name that ends so, write `{rewrite}`.", kPatternsSection},
    {FindingKind::NoAddress, "never-matches", Severity::Error,
     "The address pattern `{pattern}` matches no address (four numbers from 0 to 255 joined by "
     "dots, as 10.0.0.5). {effect}",
     nullptr, kPatternsSection},
    {FindingKind::NoHostName, "never-matches", Severity::Error,
     "The host-name pattern `{pattern}` matches no host name (a name holds only letters, digits, "
     "`-`, `_` and dots, and neither begins nor ends with a dot). {effect}",
     nullptr, kPatternsSection},
    {FindingKind::Shadowed, "shadowed", Severity::Error,
     "The section `[{name}]` has the same nickname as the section at line {first} (the plug-in "
     "compares nicknames with A-Z equal to a-z); the first section answers every join, so this "
     "one never takes effect: {effect}.",
     "Merge the two sections into one.", kDangerSection},
    {FindingKind::ShadowedBan, "shadowed", Severity::Error,
     "{name} is not banned: the section at line {first} answers first. The plug-in compares "
     "nicknames with A-Z equal to a-z, and the first section with a nickname answers every join, "
     "so the Banned line of this section never takes effect: {effect}.",
     "To ban {name}, put `Banned` in the section at line {first} and remove this one.",
     kDangerSection},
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
    {FindingKind::OpenSeat, "open-seat", Severity::Warning,
     "The section `[{name}]` has no IP line and no Serial line: anyone who joins as {name} gets a "
     "reserved seat, from any address with any serial, as the server does not check who owns a "
     "nickname.",
     "Tie the seat to the player: add an IP line with the player's address, or a Serial line with "
     "the player's serial (the log shows both).",
     kDangerSection},
    {FindingKind::ExampleEntry, "example-list", Severity::Warning,
     "The section `[{name}]` is an entry of the package's example list (Nicks.example.cfg), "
     "unchanged: {effect}.",
     "Remove it, or give it your own player's nickname and address.", kDangerSection},
};

// Evaluated by the compiler for the assertion below, so it costs nothing at run time. It compares
// the position of each entry with the number of its kind, which also rules out duplicates: a kind
// has one number and can match at one position only.
constexpr bool InKindOrder() {
    for (size_t i = 0; i < std::size(kCatalogue); ++i) {
        // Swapping the first two entries fails at once: position 0 would hold the kind numbered 1.
        // Without this test, EntryOf would return the wording of a different finding.
        if (static_cast<size_t>(kCatalogue[i].kind) != i)
            return false;
    }
    // True means only that the entries present are in place. A table that lacks its last entries
    // passes as well, which is why the size is asserted separately.
    return true;
}
// After inserting a kind in the enumeration, put its entry at the same place in the table; this
// line fails the build until the two agree.
static_assert(InKindOrder(), "the catalogue lists every kind once, in the enumeration's order");
// Ties the table's length to the number of ExampleEntry: were it 9, the table would need 10
// entries, 0 to 9. ExampleEntry stands for the last kind here, so add a new kind before it; if
// another kind becomes the last, name that one here.
static_assert(std::size(kCatalogue) == static_cast<size_t>(FindingKind::ExampleEntry) + 1);

}  // namespace

// Returns a fixed lower-case word, a literal that the caller must not free. Any value other than
// Error gives \"warning\", so a third severity would need a case of its own here.
const char* SeverityName(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

// A view of the static table, not a copy; it stays valid as long as the program runs. The entries
// come in the order of the kinds, not grouped by section: Lines and Rules entries alternate. A
// caller that prints section by section has to collect the entries of each title, not watch for
// the title to change.
std::span<const FindingEntry> Catalogue() {
    return kCatalogue;
}

const FindingEntry& EntryOf(FindingKind kind) {
    // No search and no range check: the assertions above make the kind's number the position of
    // its entry. A number cast to FindingKind from elsewhere must lie within the enumeration, or
    // this reads outside the table.
    return kCatalogue[static_cast<size_t>(kind)];
}

// Builds the finding from the entry of its kind. values must name what the message and the fix
// need together: SingleAddress uses {pattern} in the message and {rewrite} in the fix, so its list
// carries both. Only line, kind and the two texts are set here; severity, code and section stay in
// the catalogue and are found through the kind.
Finding MakeFinding(int line, FindingKind kind, std::initializer_list<TemplateValue> values) {
    const FindingEntry& entry = EntryOf(kind);
    Finding finding;
    finding.line = line;
    finding.kind = kind;
    // For UnknownKey with `Bannd` as word and `Banned` as meant, the message begins \"`Bannd` is
    // no key (did you mean `Banned`?)\".
    finding.message = Fill(entry.message, values);
    // Some kinds, ShortLine and NoAddress among them, have no fix. They get an empty string, so a
    // reader of the finding tests for empty text and never meets a null pointer; the test also
    // keeps nullptr away from Fill.
    finding.fix = entry.fix != nullptr ? Fill(entry.fix, values) : std::string();
    return finding;
}

}  // namespace seatkeeper::nickscheck
