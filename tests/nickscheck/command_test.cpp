// A run that ends early is reported by its cause: a file that cannot be read is status 3 with
// the reason, and a failure of nickscheck itself (here: no folder for temporary files) is status
// 5 and never said to be an unreadable file.
#include "tools/nickscheck/commands/command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/harness/scratch_folder.h"
#include "tools/nickscheck/commands/check.h"

namespace seatkeeper::nickscheck {
namespace {

namespace fs = std::filesystem;

class RunCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_THROW(work_.Enter("sk-nickscheck-run"));
        const char* before = std::getenv("TMPDIR");
        savedTmpdir_ = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
        std::ofstream("Nicks.cfg", std::ios::binary) << "[Alice]\nIP 10.0.0.5\nBaned\n";
    }
    void TearDown() override {
        if (savedTmpdir_) {
            setenv("TMPDIR", savedTmpdir_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    harness::ScratchFolder work_;
    std::optional<std::string> savedTmpdir_;
};

TEST_F(RunCommandTest, EachEarlyEndIsReportedByItsCause) {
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
    const std::string temporary = fs::temp_directory_path().string();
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
        EXPECT_EQ(c.start ? out.str().substr(0, c.out.size()) : out.str(), c.out);
    }
}

}  // namespace
}  // namespace seatkeeper::nickscheck
