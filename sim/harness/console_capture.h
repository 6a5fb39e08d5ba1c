// The plug-in's console is standard output. While a ConsoleCapture lives, standard output (the
// C runtime's descriptor, so printf from any thread and any library lands there too) goes to a
// file, from which Drain takes the finished lines in order; the destructor puts standard output
// back as it was. Capturing to the null device discards the console (a fuzzing run would print
// millions of lines).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace seatkeeper::harness {

class ConsoleCapture {
  public:
    // Throws std::runtime_error when standard output cannot be sent to file.
    explicit ConsoleCapture(const std::filesystem::path& file);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // The null device of the system, for a capture that keeps nothing.
    static std::filesystem::path NullDevice();

    // Appends the lines finished since the last call, without their line ends. A line still
    // being written stays for a later call.
    void Drain(std::vector<std::string>& lines);
    std::vector<std::string> Drain();

  private:
    int saved_ = -1;  // standard output as it was; -1 when it was closed
    std::ifstream reader_;
    std::streamoff read_ = 0;  // bytes of the file taken so far
    std::string partial_;
};

}  // namespace seatkeeper::harness
