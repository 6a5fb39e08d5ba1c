// The command line: each command as a subcommand and in its older form gives the same report and
// status, and a mistake is status 4 with a usage message. A run that ends early is reported by its
// cause: a file that cannot be read is status 3 with the reason, and a failure of nickscheck itself
// (here: no folder for temporary files) is status 5 and never said to be an unreadable file. The
// exit statuses of the guide are those of the code, and file and folder names keep their letters.
#include "tools/nickscheck/commands/command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/harness/scratch_folder.h"
#include "tools/nickscheck/commands/check.h"
#include "tools/nickscheck/commands/command_line.h"

namespace seatkeeper::nickscheck {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder with a list that has one error, the misspelt "Baned". TMPDIR
// belongs to the whole process, so the value found at the start is put back afterwards; otherwise
// later tests would inherit the folder that does not exist.
class RunCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first, because the list below is written by a relative name. A failure here
        // returns from SetUp, and the test body is then not run.
        ASSERT_NO_THROW(work_.Enter("sk-nickscheck-run"));
        const char* before = std::getenv("TMPDIR");
        // Copied into a string, because a later setenv may invalidate the pointer from getenv. No
        // value means that the variable was not set, which is not the same as set to nothing.
        savedTmpdir_ = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
        std::ofstream("Nicks.cfg", std::ios::binary) << "[Alice]\nIP 10.0.0.5\nBaned\n";
    }
    void TearDown() override {
        if (savedTmpdir_) {
            setenv("TMPDIR", savedTmpdir_->c_str(), 1);
        } else {
            // Removes the variable instead of leaving it empty, so that the environment is as it
            // was found.
            unsetenv("TMPDIR");
        }
    }

    harness::ScratchFolder work_;
    std::optional<std::string> savedTmpdir_;
};

TEST_F(RunCommandTest, EachEarlyEndIsReportedByItsCause) {
    // The initializers below go by position, so a new field belongs at the end, with a default, as
    // start has.
    struct Case {
        const char* name;
        std::string file;
        std::string tmpdir;
        OutputFormat format;
        ExitStatus status;
        std::string err;
        std::string out;  // the whole report, or its start where the report is long
        bool start = false;
    };
    // Asked for before the loop changes TMPDIR, which this function reads.
    const std::string temporary = fs::temp_directory_path().string();
    // In text form a run that ends early leaves the report empty and gives its reason on the error
    // stream only; in JSON the reason stands in both. The "status" key appears only for a failure
    // of nickscheck itself. The last two cases name a list that can be read, so the missing
    // temporary folder is the only cause left.
    const std::vector<Case> cases = {
        {"the file's own findings", "Nicks.cfg", temporary, OutputFormat::Text, ExitStatus::Errors,
         "", "Nicks.cfg: 1 error, 0 warnings, 1 record.\n", true},
        {"missing file, text", "missing.cfg", temporary, OutputFormat::Text, ExitStatus::Unreadable,
         "nickscheck: cannot read missing.cfg: No such file or directory\n", ""},
        {"missing file, JSON", "missing.cfg", temporary, OutputFormat::Json, ExitStatus::Unreadable,
         "nickscheck: cannot read missing.cfg: No such file or directory\n",
         "{\n  \"file\": \"missing.cfg\",\n  \"error\": \"No such file or directory\"\n}\n"},
        {"no folder for temporary files, text", "Nicks.cfg", "/nonexistent/tmp", OutputFormat::Text,
         ExitStatus::Failure,
         "nickscheck: no folder for temporary files: No such file or directory\n", ""},
        {"no folder for temporary files, JSON", "Nicks.cfg", "/nonexistent/tmp", OutputFormat::Json,
         ExitStatus::Failure,
         "nickscheck: no folder for temporary files: No such file or directory\n",
         "{\n  \"file\": \"Nicks.cfg\",\n  \"status\": \"failure\",\n  \"error\": \"no folder for "
         "temporary files: No such file or directory\"\n}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("TMPDIR", c.tmpdir.c_str(), 1);
        CommonOptions options;
        options.file = c.file;
        options.format = c.format;
        std::ostringstream out;
        std::ostringstream err;
        Output output{out, err};
        CheckCommand check;
        EXPECT_EQ(RunCommand(check, options, output), c.status);
        EXPECT_EQ(err.str(), c.err);
        // The first case compares 42 characters, the length of its expected line. A report shorter
        // than that does not throw: substr gives what there is, and the comparison fails.
        EXPECT_EQ(c.start ? out.str().substr(0, c.out.size()) : out.str(), c.out);
    }
}

// The initial -1 is outside the exit statuses 0 to 5, so it cannot pass for the result of a run.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool within the test process, so it sees the test's current folder and environment. The
// arguments are taken by value, because the program name has to be put in front as argv[0].
ToolRun RunTool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "nickscheck");
    std::vector<const char*> argv;
    // The pointers lead into the strings of arguments, so that vector must not change from here
    // until the run is over; the insertion above may move its strings.
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    std::ostringstream out;
    std::ostringstream err;
    ToolRun run;
    run.status = RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err, false);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The two lists differ in a way that diff can show: Alice's address becomes a pattern, "Baned"
// becomes "Banned", and Home is added. Home's host pattern and serial serve the longest explain
// row.
class CommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_THROW(work_.Enter("sk-nickscheck-line"));
        work_.WriteFile("Nicks.cfg", "[Alice]\nIP 10.0.0.5\n[Troll]\nBaned\n");
        work_.WriteFile("new.cfg",
                        "[Alice]\nIP 10.0.0.*\n[Troll]\nBanned\n[Home]\nIP "
                        "*.dsl.example.net\nSerial 0123456789abcdef0123456789abcdef\n");
    }
    harness::ScratchFolder work_;
};

// Every form of a command gives the report and the status of the first form in its row.
TEST_F(CommandLineTest, OlderAndNewFormsGiveTheSameReport) {
    using Args = std::vector<std::string>;
    // Within a row the forms differ in the place and order of options, in "--format=json" against
    // two words, and in what is left out: without a file the tool takes Nicks.cfg of the current
    // folder, without a command it checks, and doctor without a folder takes ".".
    const std::vector<std::vector<Args>> forms = {
        {{}, {"Nicks.cfg"}, {"check"}, {"check", "Nicks.cfg"}},
        {{"--format", "json", "new.cfg"},
         {"--format", "json", "check", "new.cfg"},
         {"check", "new.cfg", "--format", "json"},
         {"check", "--format=json", "new.cfg"}},
        {{"--fix-line-ends", "fixed.cfg", "new.cfg"},
         {"check", "--fix-line-ends", "fixed.cfg", "new.cfg"},
         {"--fix-line-ends", "fixed.cfg", "check", "new.cfg"}},
        {{"--explain", "TROLL", "10.0.0.5"},
         {"explain", "TROLL", "10.0.0.5"},
         {"explain", "TROLL", "10.0.0.5", "Nicks.cfg"}},
        {{"--explain", "home", "10.1.1.1", "--host", "a7.dsl.example.net", "--forward", "10.1.1.1",
          "--serial", "ffffffffffffffffffffffffffffffff", "new.cfg"},
         {"explain", "home", "10.1.1.1", "new.cfg", "--host", "a7.dsl.example.net", "--forward",
          "10.1.1.1", "--serial", "ffffffffffffffffffffffffffffffff"},
         {"new.cfg", "--host", "a7.dsl.example.net", "--explain", "home", "10.1.1.1", "--serial",
          "ffffffffffffffffffffffffffffffff", "--forward", "10.1.1.1"}},
        {{"--diff", "Nicks.cfg", "new.cfg"}, {"diff", "Nicks.cfg", "new.cfg"}},
        {{"--format", "json", "--diff", "Nicks.cfg", "new.cfg"},
         {"diff", "Nicks.cfg", "new.cfg", "--format", "json"}},
        {{"doctor", "--days", "3"}, {"--color", "never", "doctor", ".", "--days", "3"}},
    };
    // The first form is held to a real report: nothing on the error stream, some output, and a
    // status of at most 2, below those for an unreadable file, a usage error and a failure.
    // Without this, a row whose forms all failed alike would pass.
    for (const std::vector<Args>& row : forms) {
        const ToolRun first = RunTool(row[0]);
        EXPECT_EQ(first.err, "");
        EXPECT_NE(first.out, "");
        EXPECT_LE(first.status, 2);
        for (size_t i = 1; i < row.size(); ++i) {
            SCOPED_TRACE(::testing::PrintToString(row[i]));
            const ToolRun run = RunTool(row[i]);
            EXPECT_EQ(run.out, first.out);
            EXPECT_EQ(run.err, first.err);
            EXPECT_EQ(run.status, first.status);
        }
    }
}

TEST_F(CommandLineTest, AMistakeIsAUsageErrorWithItsMessage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // a part of the message on the error stream
    };
    // The two "requires" cases depend on where the option stands. After the explain subcommand,
    // --forward lacks its --host; before the subcommand, --host counts as an option of the older
    // form and asks for --explain.
    const std::vector<Case> cases = {
        {{"check", "Nicks.cfg", "new.cfg"}, "not expected: new.cfg"},
        {{"doctor", ".", "Nicks.cfg"}, "not expected: Nicks.cfg"},
        {{"explain", "Alice"}, "ADDR is required"},
        {{"--explain", "Alice"}, "--explain"},
        {{"diff", "Nicks.cfg"}, "NEW is required"},
        {{"--diff", "Nicks.cfg", "new.cfg", "explain", "Alice", "10.0.0.5"},
         "more than one command"},
        {{"explain", "Alice", "10.0.0.5", "--forward", "10.0.0.5"}, "requires --host"},
        {{"--host", "a.example.net", "explain", "Alice", "10.0.0.5"}, "requires --explain"},
        {{"explain", "Alice", "10.0.0.500"}, "10.0.0.500 is no IPv4 address"},
        {{"--format", "xml"}, "--format"},
        {{"check", "--colour", "never"}, "--colour"},
        {{"doctor", "--days", "0"}, "--days"},
        {{"log", "--since", "yesterday"}, "--since yesterday is no date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.status, static_cast<int>(ExitStatus::Usage));
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The message goes to the error stream alone, so a script that reads the output does not
        // take it for a report.
        EXPECT_EQ(run.out, "");
    }
}

// Each command's help gives that command's statuses, as the table of the code has them.
TEST_F(CommandLineTest, EachCommandsHelpGivesItsOwnStatuses) {
    // Goes through the commands of the code's own table, so a command added there is tested
    // without a change here.
    for (std::string_view command : StatusCommands()) {
        SCOPED_TRACE(command);
        const ToolRun run = RunTool({std::string(command), "--help"});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("Usage: nickscheck " + std::string(command)), std::string::npos);
        EXPECT_NE(run.out.find(ExitStatusHelp(command)), std::string::npos) << run.out;
    }
    // Help without a command shows the statuses of check, the command that runs when none is
    // named.
    EXPECT_NE(RunTool({"--help"}).out.find(ExitStatusHelp("check")), std::string::npos);
}

// The guide's table of exit statuses: a column per command (or per commands of one meaning,
// their names separated by commas), a row per status, "-" where the command never ends with it.
// It must say what the code's table says, for every command.
TEST(ExitStatusGuide, TheGuidesTableIsTheCodes) {
    // Read from the source folder by its full path, so the test does not depend on the folder it
    // is run in.
    std::ifstream guide(std::string(SEATKEEPER_SOURCE_DIR) + "/docs/operators.md");
    ASSERT_TRUE(guide) << "docs/operators.md cannot be read";
    // Splits a table line into trimmed cells. It starts after the leading bar and drops whatever
    // follows the last one: "| 0 | fine |" gives "0" and "fine". A blank cell becomes empty, as
    // npos + 1 wraps to 0 in the second erase.
    auto cells = [](const std::string& line) {
        std::vector<std::string> found;
        size_t at = 1;
        while (at < line.size()) {
            const size_t bar = line.find('|', at);
            if (bar == std::string::npos)
                break;
            std::string cell = line.substr(at, bar - at);
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            found.push_back(cell);
            at = bar + 1;
        }
        return found;
    };
    std::vector<std::string> header;
    std::map<std::string, std::map<int, std::string>> columns;  // command -> status -> meaning
    std::string line;
    while (std::getline(guide, line)) {
        // An empty header means that the table has not been reached yet, so lines are passed over
        // until it is found.
        if (header.empty()) {
            if (line.starts_with("| Exit status |"))
                header = cells(line);
            continue;
        }
        // The first line without a bar ends the table, so later tables of the guide are not read
        // as part of it.
        if (!line.starts_with("|"))
            break;
        const std::vector<std::string> row = cells(line);
        if (row.empty() || row[0].find_first_not_of("-: ") == std::string::npos)
            continue;  // the line under the header
        // Makes header[column] valid for each cell of the row, and catches a bar too many or too
        // few.
        ASSERT_EQ(row.size(), header.size()) << line;
        // Column 0 holds the status number; the meanings start at 1.
        for (size_t column = 1; column < row.size(); ++column) {
            std::stringstream names(header[column]);
            std::string name;
            // A header cell such as "check, diff" files the same meaning under both names; the
            // blank after the comma is cut off, or the second name would not be found below.
            while (std::getline(names, name, ',')) {
                name.erase(0, name.find_first_not_of(' '));
                columns[name][std::stoi(row[0])] = row[column];
            }
        }
    }
    // Says plainly that the table was not found, before the counts below fail for the same reason.
    ASSERT_FALSE(header.empty()) << "the guide has no table headed | Exit status |";
    // With the same number of columns as commands, and each command found below, the guide cannot
    // have a column for a command that the code does not know.
    ASSERT_EQ(columns.size(), StatusCommands().size());
    for (std::string_view command : StatusCommands()) {
        SCOPED_TRACE(command);
        ASSERT_EQ(columns.count(std::string(command)), 1u);
        // Failure has to remain the highest status, or the loop would miss those above it.
        for (int status = 0; status <= static_cast<int>(ExitStatus::Failure); ++status) {
            const std::optional<std::string_view> meaning =
                Meaning(command, static_cast<ExitStatus>(status));
            // A status without a row in the guide yields an empty string here, which is not "-",
            // so a forgotten row fails even where the command never ends with that status.
            EXPECT_EQ(columns[std::string(command)][status],
                      meaning ? std::string(*meaning) : std::string("-"))
                << "status " << status;
        }
    }
}

// A file or folder name is shown with its own letters in every command's text and JSON: on Linux
// its UTF-8 bytes as they are.
TEST_F(CommandLineTest, FileAndFolderNamesKeepTheirLetters) {
    // One plain name, one with a letter of two UTF-8 bytes, and one with a blank. The escape \xBC
    // ends before the r, which is no hexadecimal digit.
    for (const std::string folder : {"Plain", "J\xC3\xBCrgen", "My Server"}) {
        SCOPED_TRACE(folder);
        fs::create_directory(folder);
        work_.WriteFile(folder + "/Nicks.cfg", "[Alice]\nIP 10.0.0.5\n");
        const std::string file = folder + "/Nicks.cfg";
        const std::string full = (fs::current_path() / folder).string();

        ToolRun run = RunTool({"check", file});
        EXPECT_TRUE(run.out.starts_with(file + ": 0 errors")) << run.out;
        run = RunTool({"explain", "Alice", "10.0.0.5", file});
        EXPECT_TRUE(run.out.starts_with(file + ": 0 errors")) << run.out;
        // The parser undoes JSON escapes, so this compares the name itself and not how its letters
        // are written in the report.
        EXPECT_EQ(nlohmann::json::parse(RunTool({"check", file, "--format", "json"}).out)["file"],
                  file);
        // Comparing the file with itself is enough, as only the names in the first line and in
        // "new" matter here.
        run = RunTool({"diff", file, file});
        EXPECT_TRUE(run.out.starts_with(file + " -> " + file + ": ")) << run.out;
        EXPECT_EQ(
            nlohmann::json::parse(RunTool({"diff", file, file, "--format", "json"}).out)["new"],
            file);

        run = RunTool({"doctor", folder});
        EXPECT_TRUE(run.out.starts_with("Server folder: " + full + "\n")) << run.out;
        const nlohmann::json doctor =
            nlohmann::json::parse(RunTool({"doctor", folder, "--format", "json"}).out);
        // The JSON of doctor has the folder as it was given and, apart from it, the absolute path
        // that the text form shows.
        EXPECT_EQ(doctor["folder"], folder);
        EXPECT_EQ(doctor["path"], full);

        // The folder holds nothing but the list, and log must still name the place where it
        // looked.
        run = RunTool({"log", folder});
        EXPECT_NE(run.out.find("in " + full), std::string::npos) << run.out;
        EXPECT_EQ(nlohmann::json::parse(RunTool({"log", folder, "--format", "json"}).out)["source"],
                  full);
    }
}

}  // namespace
}  // namespace seatkeeper::nickscheck
