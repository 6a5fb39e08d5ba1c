// The safe rewrite of Nicks.cfg: a fault at any of its file operations leaves Nicks.cfg byte for
// byte as it was and no temporary file behind; without one the new text replaces the file and
// the previous one is kept as the backup.
#include "reserved/nick_file_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/simulated/environment.h"
#include "reserved/nick_list.h"
#include "sim/harness/scratch_folder.h"

namespace seatkeeper::reserved {
namespace {

using platform::native::FileOperation;

// The two texts differ by one line and both use CR LF, so comparing bytes tells old from new and
// also shows a line end that was converted on the way.
constexpr char kOld[] = "; mine\r\n[Bob]\r\nIP 1.2.3.4\r\n";
constexpr char kNew[] = "; mine\r\n[Bob]\r\nBanned\r\nIP 1.2.3.4\r\n";

// Reads in binary so that CR LF comes back unchanged. A missing file gives an empty string just as
// an empty file does, which is why the tests ask exists() when absence matters.
std::string Contents(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are in the file before the next call reads or moves it.
void Put(const char* name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

class NickFileWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder comes first, as the tests use relative file names. If entering it fails, the
        // fatal assertion keeps the test body from running and writing elsewhere.
        ASSERT_NO_THROW(scratch_.Enter("nick-file-write"));
        platform::native::SetEnvironment(&environment_);
    }
    // The environment is a member of the fixture; without this reset the process-wide pointer
    // would outlive it.
    void TearDown() override { platform::native::SetEnvironment(nullptr); }

    platform::native::SystemEnvironment environment_;
    harness::ScratchFolder scratch_;
};

TEST_F(NickFileWriteTest, ReplacesTheFileAndKeepsThePreviousAsBackup) {
    Put(kNickListFile, kOld);
    // The previous text is handed over along with the flag that a file existed; the test for a new
    // file passes an empty text and false.
    const NickFileWrite result = WriteNickFile(kNew, kOld, true);
    EXPECT_TRUE(result.written);
    EXPECT_EQ(Contents(kNickListFile), kNew);
    EXPECT_EQ(Contents(kNickListBackupFile), kOld);
    // The temporary file has become Nicks.cfg by the move, so its own name must be gone.
    EXPECT_FALSE(std::filesystem::exists(kNickListTemporaryFile));
}

TEST_F(NickFileWriteTest, ANewFileHasNoBackup) {
    const NickFileWrite result = WriteNickFile(kNew, "", false);
    EXPECT_TRUE(result.written);
    EXPECT_EQ(Contents(kNickListFile), kNew);
    EXPECT_FALSE(std::filesystem::exists(kNickListBackupFile));
}

// Each step of the write, failed in turn by the file operation it makes.
TEST_F(NickFileWriteTest, AFaultAtEveryStepLeavesTheFileAsItWas) {
    struct Step {
        FileOperation operation;
        // How many operations of this kind succeed before the fault. The temporary file is
        // created, written, flushed and closed before the backup, so Create with 0 hits the
        // temporary file and Create with 1 lets that pass and hits the backup. Changing the order
        // of the writer's steps means changing these numbers.
        uint32_t passing;
        NickFileStep step;
    } steps[] = {
        {FileOperation::Create, 0, NickFileStep::CreateTemporary},
        {FileOperation::Write, 0, NickFileStep::WriteTemporary},
        {FileOperation::Flush, 0, NickFileStep::FlushTemporary},
        {FileOperation::Close, 0, NickFileStep::CloseTemporary},
        {FileOperation::Create, 1, NickFileStep::CreateBackup},
        {FileOperation::Write, 1, NickFileStep::WriteBackup},
        {FileOperation::Flush, 1, NickFileStep::FlushBackup},
        {FileOperation::Close, 1, NickFileStep::CloseBackup},
        {FileOperation::Move, 0, NickFileStep::Replace},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(NickFileStepText(step.step));
        // Each round starts again from the old text, so one failed round can't hide behind the
        // result of another.
        Put(kNickListFile, kOld);
        environment_.FailNextFileOperation(step.operation, platform::kErrorDiskFull, step.passing);
        const NickFileWrite result = WriteNickFile(kNew, kOld, true);
        EXPECT_FALSE(result.written);
        EXPECT_EQ(result.failedStep, step.step);
        EXPECT_EQ(result.error, platform::kErrorDiskFull);
        EXPECT_FALSE(result.temporaryLeft);
        // Holds even for the rows that fail at the backup or the move, when the complete new text
        // is already in the temporary file: Nicks.cfg changes only by the final move.
        EXPECT_EQ(Contents(kNickListFile), kOld);
        EXPECT_FALSE(std::filesystem::exists(kNickListTemporaryFile));
        environment_.FailNextFileOperation(step.operation, 0);  // unspent faults go
    }
}

TEST_F(NickFileWriteTest, ATemporaryFileThatCannotBeRemovedIsTold) {
    Put(kNickListFile, kOld);
    environment_.FailNextFileOperation(FileOperation::Move, platform::kErrorAccessDenied);
    // A second fault, armed beside the first: the move fails, and then the removal of the
    // temporary file fails as well.
    environment_.FailNextFileOperation(FileOperation::Delete, platform::kErrorSharingViolation);
    const NickFileWrite result = WriteNickFile(kNew, kOld, true);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.failedStep, NickFileStep::Replace);
    // The failed clean-up must not overwrite the cause. The move's error stays in error, and the
    // removal's own goes to removeError.
    EXPECT_EQ(result.error, platform::kErrorAccessDenied);
    EXPECT_TRUE(result.temporaryLeft);
    EXPECT_EQ(result.removeError, platform::kErrorSharingViolation);
    EXPECT_EQ(Contents(kNickListFile), kOld);
}

}  // namespace
}  // namespace seatkeeper::reserved
