/*
 * Makes a randomly named folder, makes it the process's current folder, and on leaving returns to
 * the previous one and deletes the folder with its contents. A non-empty path_ marks a folder as
 * entered. The current folder belongs to the whole process, so nested scopes must end in reverse
 * order.
 */
#include "sim/harness/scratch_folder.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace seatkeeper::harness {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& prefix, const fs::path& base) {
    Enter(prefix, base);
}

void ScratchFolder::Enter(const std::string& prefix, const fs::path& base) {
    // Entering again first gives up the folder held so far, so one object never owns two.
    Leave();
    std::error_code error;
    fs::path parent = base;
    if (parent.empty()) {
        parent = fs::temp_directory_path(error);
        if (error) {
            throw std::runtime_error("no folder for temporary files: " + error.message());
        }
    }
    std::random_device random;
    fs::path folder;
    for (int attempt = 0; attempt < 16 && folder.empty(); ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(random()));
        const fs::path candidate = parent / (prefix + suffix);
        // Returns false without an error when the name is taken, so the loop simply tries another.
        if (fs::create_directory(candidate, error)) {
            folder = candidate;
        }
    }
    if (folder.empty()) {
        throw std::runtime_error("cannot make a folder in " + parent.string() + ": " +
                                 (error ? error.message() : "every name tried is taken"));
    }
    const fs::path previous = fs::current_path(error);
    if (!error) {
        fs::current_path(folder, error);
    }
    if (error) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw std::runtime_error("cannot enter " + folder.string() + ": " + error.message());
    }
    // Set only after everything worked; a failed Enter leaves path_ empty and Leave with nothing
    // to do.
    previous_ = previous;
    path_ = folder;
}

void ScratchFolder::Leave() {
    if (path_.empty()) {
        return;
    }
    std::error_code ignored;
    // Goes back first, as Windows does not delete a process's current folder.
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
    path_.clear();
}

void ScratchFolder::WriteFile(const fs::path& name, std::string_view bytes) const {
    const fs::path file = path_ / name;
    std::ofstream stream(file, std::ios::binary);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show only now; hence the check comes after
    // it.
    stream.close();
    if (!stream) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace seatkeeper::harness
