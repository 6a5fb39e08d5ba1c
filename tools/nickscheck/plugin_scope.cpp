#include "tools/nickscheck/plugin_scope.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "admission/pending_join.h"
#include "host/patches.h"

namespace seatkeeper::nickscheck {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
int Dup(int fd) {
    return _dup(fd);
}
int Dup2(int from, int to) {
    return _dup2(from, to);
}
int Close(int fd) {
    return _close(fd);
}
int OpenForWriting(const char* path) {
    return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
}
#else
int Dup(int fd) {
    return dup(fd);
}
int Dup2(int from, int to) {
    return dup2(from, to);
}
int Close(int fd) {
    return close(fd);
}
int OpenForWriting(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
}
#endif

fs::path MakeScratchFolder() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) {
        throw std::runtime_error("no folder for temporary files: " + error.message());
    }
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "nickscheck-%08x", static_cast<unsigned>(random()));
        fs::path folder = base / name;
        if (fs::create_directory(folder, error)) {
            return folder;
        }
    }
    throw std::runtime_error("cannot make a folder in " + base.string() + ": " + error.message());
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& nickListBytes)
    : bytes_(nickListBytes), previous_(fs::current_path()), path_(MakeScratchFolder()) {
    try {
        const fs::path copy = path_ / reserved::kNickListFile;
        std::ofstream file(copy, std::ios::binary);
        file << nickListBytes;
        file.close();
        if (!file) {
            throw std::runtime_error("cannot write a copy of the file to " + copy.string());
        }
        fs::current_path(path_);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        throw;
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
}

ConsoleCapture::ConsoleCapture(const fs::path& file) {
    std::fflush(stdout);
    int fd = OpenForWriting(file.string().c_str());
    if (fd < 0) {
        throw std::runtime_error("cannot capture the plug-in's console in " + file.string());
    }
    saved_ = Dup(fileno(stdout));
    if (Dup2(fd, fileno(stdout)) < 0) {
        Close(fd);
        if (saved_ >= 0)
            Close(saved_);
        throw std::runtime_error("cannot capture the plug-in's console in " + file.string());
    }
    Close(fd);
    reader_.open(file, std::ios::binary);
}

ConsoleCapture::~ConsoleCapture() {
    std::fflush(stdout);
    if (saved_ >= 0) {
        Dup2(saved_, fileno(stdout));
        Close(saved_);
    } else {
        Close(fileno(stdout));  // it was closed before
    }
}

void ConsoleCapture::Drain(std::vector<std::string>& lines) {
    std::fflush(stdout);
    // Each drain reads on from where the last one stopped, at that offset by name: the Windows C
    // runtime marks a descriptor that has read the end of its file and answers every later read
    // with nothing until the position is set again, so a plain read after the first drain would
    // never see the lines printed since.
    reader_.clear();
    reader_.seekg(read_);
    char c;
    while (reader_.get(c)) {
        ++read_;
        if (c == '\n') {
            if (!partial_.empty() && partial_.back() == '\r') {
                partial_.pop_back();  // the C runtime's text mode on Windows
            }
            lines.push_back(partial_);
            partial_.clear();
        } else {
            partial_ += c;
        }
    }
}

SavedSettings::SavedSettings()
    : serverReady_(ServerReady),
      manager_(reserved::GetSlotManager()),
      held_(admission::GetHeldJoins()),
      observer_(reserved::CurrentLineObserver()),
      hostModel_(sim::InstalledHostModel()),
      environment_(&platform::native::CurrentEnvironment()) {}

SavedSettings::~SavedSettings() {
    platform::native::SetEnvironment(environment_);
    sim::InstallHostModel(hostModel_);
    reserved::SetLineObserver(observer_.observer, observer_.context);
    reserved::SetSlotManager(manager_);
    admission::SetHeldJoins(held_);
    ServerReady = serverReady_;
}

PluginScope::PluginScope(const std::string& nickListBytes)
    : folder_(nickListBytes), console_(folder_.Path() / "console.txt") {
    reserved::SetSlotManager(&manager_);
    admission::SetHeldJoins(&held_);
    ServerReady = 1;
}

// Joins held back when the scope ends go with held_, with the copies of their connections.
PluginScope::~PluginScope() = default;

}  // namespace seatkeeper::nickscheck
