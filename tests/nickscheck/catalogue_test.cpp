// The catalogue of findings against the fixtures and the operator's guide: every finding the
// fixtures expect is one kind of the catalogue, with its code, severity and texts; every kind is
// shown by some fixture; and the guide has the section each kind refers to and names each code.
#include "tools/nickscheck/list/findings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace seatkeeper::nickscheck {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = SEATKEEPER_SOURCE_DIR;

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A template as a pattern: its words literally, each "{name}" any text of at least one
// character.
std::regex TemplatePattern(const std::string& pattern) {
    static const std::regex special(R"([.^$|()\[\]*+?\\])");
    std::string escaped = std::regex_replace(pattern, special, R"(\$&)");
    escaped = std::regex_replace(escaped, std::regex(R"(\{[a-z]+\})"), "(.+)");
    return std::regex(escaped);
}

bool Matches(const FindingEntry& entry, const nlohmann::json& finding) {
    if (finding["code"] != entry.code || finding["severity"] != SeverityName(entry.severity))
        return false;
    if (!std::regex_match(finding["message"].get<std::string>(), TemplatePattern(entry.message)))
        return false;
    if (entry.fix == nullptr)
        return finding["fix"].is_null();
    return finding["fix"].is_string() &&
           std::regex_match(finding["fix"].get<std::string>(), TemplatePattern(entry.fix));
}

TEST(FindingCatalogue, EveryExpectedFindingIsOneKindAndEveryKindIsShown) {
    std::set<FindingKind> shown;
    int findings = 0;
    for (const fs::directory_entry& file :
         fs::directory_iterator(kSource / "tests/nickscheck/fixtures")) {
        if (file.path().extension() != ".json")
            continue;
        const nlohmann::json report = nlohmann::json::parse(ReadText(file.path()));
        if (!report.contains("findings")) {
            continue;  // the report of another command (--diff)
        }
        for (const nlohmann::json& finding : report["findings"]) {
            SCOPED_TRACE(file.path().filename().string() + " line " + finding["line"].dump() +
                         ": " + finding["message"].get<std::string>());
            ++findings;
            std::vector<FindingKind> kinds;
            for (const FindingEntry& entry : Catalogue()) {
                if (Matches(entry, finding))
                    kinds.push_back(entry.kind);
            }
            ASSERT_EQ(kinds.size(), 1u) << "matches " << kinds.size() << " kinds of the catalogue";
            shown.insert(kinds.front());
        }
    }
    EXPECT_GT(findings, 0);
    for (const FindingEntry& entry : Catalogue()) {
        EXPECT_TRUE(shown.count(entry.kind) > 0)
            << "no fixture shows the kind of " << entry.code << ": " << entry.message;
    }
}

TEST(FindingCatalogue, TheGuideHasEachSectionReferredToAndNamesEachCode) {
    const std::string guide = ReadText(kSource / "docs/operators.md");
    for (const FindingEntry& entry : Catalogue()) {
        SCOPED_TRACE(entry.code);
        const std::regex heading("(^|\n)#+ " + std::string(entry.guide) + "\n");
        EXPECT_TRUE(std::regex_search(guide, heading)) << "no section \"" << entry.guide << "\"";
        EXPECT_NE(guide.find("`" + std::string(entry.code) + "`"), std::string::npos);
    }
}

}  // namespace
}  // namespace seatkeeper::nickscheck
