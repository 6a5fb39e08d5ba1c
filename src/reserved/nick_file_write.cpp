// The safe rewrite of Nicks.cfg through the platform's file operations.
#include "reserved/nick_file_write.h"

#include <cstdio>

#include "platform/platform.h"
#include "reserved/nick_list.h"

namespace seatkeeper::reserved {

namespace {

// Writes the text to the file and to the disk; answers the step that failed, or nothing.
bool WriteWhole(const char* name, std::string_view text, NickFileStep create,
                NickFileWrite& result) {
    // Creating empties a file of that name, so one left by an earlier run is overwritten.
    platform::FileHandle file = platform::CreateFileA(name);
    if (file == nullptr) {
        result.failedStep = create;
        result.error = platform::GetLastError();
        return false;
    }
    // The four steps of a file must stand in NickFileStep in the order create, write, flush,
    // close, without gaps: CreateBackup plus 2 has to be FlushBackup.
    const auto step = [create](int offset) {
        return static_cast<NickFileStep>(static_cast<int>(create) + offset);
    };
    // An empty text skips the write but is still flushed and closed, leaving a file of zero
    // length.
    if (!text.empty() && !platform::WriteFile(file, text.data(), text.size())) {
        result.failedStep = step(1);
    } else if (!platform::FlushFileBuffers(file)) {
        result.failedStep = step(2);
    } else {
        // A failed close counts as a failed write, and the handle is not closed a second time.
        if (platform::CloseFile(file))
            return true;
        result.failedStep = step(3);
        result.error = platform::GetLastError();
        return false;
    }
    // Read the error before closing, since CloseFile can replace it.
    result.error = platform::GetLastError();
    platform::CloseFile(file);
    return false;
}

}  // namespace

const char* NickFileStepText(NickFileStep step) {
    switch (step) {
        case NickFileStep::CreateTemporary:
            return "creating Nicks.cfg.tmp";
        case NickFileStep::WriteTemporary:
            return "writing Nicks.cfg.tmp";
        case NickFileStep::FlushTemporary:
            return "flushing Nicks.cfg.tmp to the disk";
        case NickFileStep::CloseTemporary:
            return "closing Nicks.cfg.tmp";
        case NickFileStep::CreateBackup:
            return "creating the backup Nicks.cfg.bak";
        case NickFileStep::WriteBackup:
            return "writing the backup Nicks.cfg.bak";
        case NickFileStep::FlushBackup:
            return "flushing the backup Nicks.cfg.bak to the disk";
        case NickFileStep::CloseBackup:
            return "closing the backup Nicks.cfg.bak";
        case NickFileStep::Replace:
            return "replacing Nicks.cfg with Nicks.cfg.tmp";
    }
    // Reached only by a value outside the cases above.
    return "writing Nicks.cfg";
}

const char* SystemErrorText(uint32_t error) {
    switch (error) {
        case platform::kErrorFileNotFound:
            return "the file was not found";
        case platform::kErrorAccessDenied:
            return "access is denied: the file is read-only or the folder may not be written";
        case platform::kErrorSharingViolation:
            return "another program has the file open";
        case platform::kErrorDiskFull:
            return "the disk is full";
        default:
            break;
    }
    // The buffer is shared by all calls: the text holds until the next unlisted code, and two
    // threads must not ask at once. The longest text, with a ten-digit code, takes 24 bytes with
    // its terminator.
    static char text[32];
    std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(error));
    return text;
}

// The order protects the list: the new text is complete on disk under the temporary name, then the
// previous text is in the backup, and only then is the real file replaced. A failure before that
// leaves the real file as it was. Without hadFile no backup is written, and an existing one stays.
NickFileWrite WriteNickFile(std::string_view newText, std::string_view previous, bool hadFile) {
    NickFileWrite result;
    const bool ready =
        WriteWhole(kNickListTemporaryFile, newText, NickFileStep::CreateTemporary, result) &&
        (!hadFile || WriteWhole(kNickListBackupFile, previous, NickFileStep::CreateBackup, result));
    if (ready) {
        if (platform::MoveFileExA(kNickListTemporaryFile, kNickListFile)) {
            result.written = true;
            return result;
        }
        result.failedStep = NickFileStep::Replace;
        result.error = platform::GetLastError();
    }
    // When creating the temporary file failed there is nothing of this call's to remove. After any
    // other failure, one in the backup included, it is deleted.
    if (result.failedStep != NickFileStep::CreateTemporary &&
        !platform::DeleteFileA(kNickListTemporaryFile)) {
        result.temporaryLeft = true;
        // Kept apart from error, which still holds the cause of the first failure.
        result.removeError = platform::GetLastError();
    }
    return result;
}

}  // namespace seatkeeper::reserved
