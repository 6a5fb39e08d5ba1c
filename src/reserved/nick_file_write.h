// The safe rewrite of Nicks.cfg: the new text goes to a temporary file beside it and to the disk,
// the previous file is kept as Nicks.cfg.bak, and the new file replaces Nicks.cfg in one step. A
// crash or a full disk at any moment leaves either the old file or the new one, whole.
#pragma once

#include <cstdint>
#include <string_view>

namespace seatkeeper::reserved {

inline constexpr const char* kNickListTemporaryFile = "Nicks.cfg.tmp";
inline constexpr const char* kNickListBackupFile = "Nicks.cfg.bak";

// The steps of the rewrite, in order.
enum class NickFileStep : uint8_t {
    CreateTemporary,
    WriteTemporary,
    FlushTemporary,
    CloseTemporary,
    CreateBackup,
    WriteBackup,
    FlushBackup,
    CloseBackup,
    Replace,
};
// The step for the operator: "writing Nicks.cfg.tmp" and the like.
const char* NickFileStepText(NickFileStep step);

struct NickFileWrite {
    bool written = false;
    NickFileStep failedStep = NickFileStep::CreateTemporary;  // when not written
    uint32_t error = 0;                                       // the system's code for it
    // The temporary file could not be removed after the failure (its error in removeError).
    bool temporaryLeft = false;
    uint32_t removeError = 0;
};

// Writes newText as Nicks.cfg. previous is the file's present text, kept as the backup when the
// file exists (hadFile). On failure Nicks.cfg is untouched and the temporary file removed.
NickFileWrite WriteNickFile(std::string_view newText, std::string_view previous, bool hadFile);

// The system's error code in the operator's words: "the disk is full", "access is denied", ...
// (a static buffer for codes without words, overwritten by the next call).
const char* SystemErrorText(uint32_t error);

}  // namespace seatkeeper::reserved
