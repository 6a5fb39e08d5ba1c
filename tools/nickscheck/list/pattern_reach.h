// What a pattern of an IP line can match. The plug-in compares an address pattern (a word
// without letters) with the player's address as dotted text and a host-name pattern (a word with
// a letter) with the reverse-DNS name of that address, both with its wildcard match ("*" any run,
// "?" one character). A pattern that no such text satisfies admits nobody; Diagnose names the
// shape operators give such patterns (a network with a prefix length, a range, a comma, ...) with
// the rewrite that does what they meant.
#pragma once

#include <string>
#include <string_view>

namespace seatkeeper::nickscheck {

// Whether the plug-in's wildcard match takes the pattern for at least one address as the plug-in
// writes it: four parts of 0 to 255 joined by dots, without leading zeros ("10.0.0.5").
bool MatchesSomeAddress(std::string_view pattern);

// Whether the pattern matches at least one host name: labels of letters, digits, '-' and '_'
// joined by single dots, with no dot at either end (a resolved name has none).
bool MatchesSomeHostName(std::string_view pattern);

// Whether a word with letters is a dotted number all the same ("192.168.1.x", "81.2.69.16O"): an
// address mistyped, which no reverse-DNS name matches in practice.
bool WrittenAsAddress(std::string_view pattern);

// Whether the pattern matches every address: only stars.
bool MatchesEveryAddress(std::string_view pattern);

enum class PatternFault {
    None,             // nothing to say: it can match (or it is a host name that may exist)
    Cidr,             // 10.0.0.0/8: first, last, wider or rewrite
    Range,            // 192.168.1.1-192.168.1.50: wider
    RangeAcross,      // 10.0.0.1-11.0.0.1: the ends share no part
    Comma,            // 10.0.0.5,
    Ipv6,             // 2001:db8::1
    PartAbove255,     // 10.0.0.300: part
    TooManyParts,     // 1.2.3.4.5: parts
    TooFewParts,      // 192.168.1 or 192.168.1.: parts, rewrite
    LeadingZero,      // 010.000.000.005: rewrite
    LetterForPart,    // 192.168.1.x: rewrite (a host-name pattern that was meant as an address)
    LookalikeDigit,   // 81.2.69.16O, 83.24.l.*: part (the letters), rewrite (with digits)
    LetterInAddress,  // 10.0.0.5a: part (the letters); any other letter in a dotted number
    SingleAddress,    // 192.168.1.0, meant as the network: rewrite (192.168.1.*)
    TrailingDot,      // h7.dsl.example.net.: rewrite
    LeadingDot,       // .example.net: rewrite
    NoAddress,        // any other address pattern that matches no address
    NoHostName,       // any other host-name pattern that matches no name
};

struct PatternDiagnosis {
    PatternFault fault = PatternFault::None;
    std::string rewrite;  // the pattern that does what was meant, where there is one
    std::string first;    // Cidr with a prefix length that is no whole part: the patterns that
    std::string last;     // list the network, from first to last
    std::string wider;    // Cidr, Range: the pattern of whole parts that holds the network
    std::string part;     // PartAbove255: the part; LookalikeDigit, LetterInAddress: the letters
    int parts = 0;        // TooManyParts, TooFewParts: how many parts the pattern has
    int prefix = 0;       // Cidr: the prefix length
};

// What is wrong with a pattern of an IP line, hostName as the plug-in took it (a letter in it).
// Cidr, Range, Comma, Ipv6 and the letters in a dotted number are named whatever the pattern can
// match; SingleAddress for an address that can; the other faults only for a pattern that can
// match nothing.
PatternDiagnosis Diagnose(std::string_view pattern, bool hostName);

}  // namespace seatkeeper::nickscheck
