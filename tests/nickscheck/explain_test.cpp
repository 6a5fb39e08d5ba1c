// --explain lists, before the join, the findings that bear on it: those of the file as a whole and
// those of the lines of the section that answers. A section ends where the loader reads the next
// header, whether it takes that header or skips its section; the lines of the next section, its
// header first, never show under this join, while lines the loader goes on adding to this
// section do.
#include "tools/nickscheck/commands/explain.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/harness/scratch_folder.h"

namespace seatkeeper::nickscheck {
namespace {

// The lines of the findings the text report of `--explain NICK ADDR` shows for the file.
std::set<int> FindingLinesShown(const std::string& file, const std::string& nick,
                                const std::string& address, std::string& report) {
    std::ofstream("Nicks.cfg", std::ios::binary) << file;
    CLI::App app;
    ExplainCommand explain;
    explain.Define(app);
    std::vector<std::string> arguments = {address, nick, "--explain"};  // parsed from the back
    app.parse(arguments);
    CommonOptions options;
    std::ostringstream out;
    std::ostringstream err;
    Output output{out, err};
    RunCommand(explain, options, output);
    report = out.str() + err.str();
    std::set<int> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("line ", 0) == 0) {
            lines.insert(std::stoi(line.substr(5)));
        }
    }
    return lines;
}

TEST(ExplainFindings, OnlyTheAnsweringSectionsLinesAreShown) {
    harness::ScratchFolder scratch;
    ASSERT_NO_THROW(scratch.Enter("sk-explain"));
    const std::string overLong(70, 'B');
    struct Case {
        const char* name;
        std::string file;
        std::set<int> shown;
    };
    const std::vector<Case> cases = {
        {"the next header is over-long: its section is skipped, not added to this one",
         "[Alice]\nIP 10.0.0.5/32\n[" + overLong + "]\nIP 10.0.0.5/32\n",
         {2}},
        {"the next header has blanks at the edges of its name",
         "[Alice]\nIP 10.0.0.5/32\n[ Bob ]\nIP 10.0.0.6/32\n",
         {2}},
        {"the answering section is the last: the sections before it stay out",
         "[ Bob ]\nIP 10.0.0.6/32\n[" + overLong + "]\nIP 10.0.0.5/32\n[Alice]\nIP 10.0.0.5/32\n",
         {6}},
        {"an unclosed header is no header: the lines after it still fill this section",
         "[Alice]\nIP 10.0.0.5/32\n[Bob\nIP 10.0.0.6/32\n[Carol]\nIP 10.0.0.7/32\n",
         {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string report;
        EXPECT_EQ(FindingLinesShown(c.file, "Alice", "10.0.0.5", report), c.shown) << report;
    }
}

}  // namespace
}  // namespace seatkeeper::nickscheck
