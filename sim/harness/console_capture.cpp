#include "sim/harness/console_capture.h"

#include <fcntl.h>

#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace seatkeeper::harness {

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

}  // namespace

fs::path ConsoleCapture::NullDevice() {
#ifdef _WIN32
    return "NUL";
#else
    return "/dev/null";
#endif
}

ConsoleCapture::ConsoleCapture(const fs::path& file) {
    std::fflush(stdout);
    const int fd = OpenForWriting(file.string().c_str());
    if (fd < 0) {
        throw std::runtime_error("cannot capture the plug-in's console in " + file.string());
    }
    saved_ = Dup(fileno(stdout));
    if (Dup2(fd, fileno(stdout)) < 0) {
        Close(fd);
        if (saved_ >= 0) {
            Close(saved_);
        }
        throw std::runtime_error("cannot capture the plug-in's console in " + file.string());
    }
    Close(fd);
    if (file != NullDevice()) {
        reader_.open(file, std::ios::binary);
    }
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
    if (!reader_.is_open()) {
        return;
    }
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

std::vector<std::string> ConsoleCapture::Drain() {
    std::vector<std::string> lines;
    Drain(lines);
    return lines;
}

}  // namespace seatkeeper::harness
