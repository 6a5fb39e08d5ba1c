// nickscheck [options] [FILE]: shows Nicks.cfg as the Seatkeeper plug-in reads it, names every line
// the plug-in ignores or changes without a word, and explains what the plug-in would do with a
// join. Exit status: 0 nothing found, 1 warnings only, 2 errors, 3 the file cannot be read,
// 4 a usage error.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "sim/host/host_model.h"
#include "tools/nickscheck/checker.h"
#include "tools/nickscheck/report.h"

namespace {

using namespace seatkeeper::nickscheck;

constexpr int kUnreadable = 3;
constexpr int kUsage = 4;

// The whole file, or the reason it cannot be read.
bool ReadFile(const std::string& path, std::string& bytes, std::string& reason) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        reason = "it is a directory";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, got);
    }
    bool failed = std::ferror(file) != 0;
    int readError = errno;
    std::fclose(file);
    if (failed) {
        reason = std::strerror(readError);
        return false;
    }
    return true;
}

bool StdoutIsTerminal() {
#ifdef _WIN32
    return false;  // the Windows console shows colour codes only when asked to; keep it plain
#else
    const char* term = std::getenv("TERM");
    return isatty(fileno(stdout)) != 0 && std::getenv("NO_COLOR") == nullptr &&
           (term == nullptr || std::strcmp(term, "dumb") != 0);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Shows Nicks.cfg as the Seatkeeper plug-in reads it: every line it ignores or changes "
        "without a word, and the records it holds after a level load. With --explain, what the "
        "plug-in would do with one join.\n\n"
        "Exit status: 0 nothing found, 1 warnings only, 2 errors, 3 the file cannot be read, "
        "4 a usage error.",
        "nickscheck"};
    app.set_version_flag("--version", std::string("nickscheck (Seatkeeper) ") + SEATKEEPER_VERSION);

    std::string file = "Nicks.cfg";
    app.add_option("FILE", file, "The nick list to check")->capture_default_str();
    std::vector<std::string> explain;
    CLI::Option* explainOption =
        app.add_option("--explain", explain,
                       "Run a join of nickname NICK from the IPv4 address ADDR against the file")
            ->expected(2)
            ->allow_extra_args(false)
            ->type_name("NICK ADDR");
    std::string hostName;
    app.add_option("--host", hostName,
                   "The reverse-DNS name the lookup answers for ADDR (default: none)")
        ->needs(explainOption);
    std::string serial;
    app.add_option("--serial", serial, "The serial hash the server reports once the player is in")
        ->needs(explainOption)
        ->type_name("HASH");
    std::string format = "text";
    app.add_option("--format", format, "text for people, json for scripts")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    std::string colour = "auto";
    app.add_option("--color", colour,
                   "Colour in the text report: auto (on a terminal), always, never")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        int status = app.exit(error);
        return status == 0 ? 0 : kUsage;
    }

    std::optional<JoinQuestion> question;
    if (!explain.empty()) {
        question = JoinQuestion{explain[0], explain[1], std::nullopt, std::nullopt};
        if (!seatkeeper::sim::ParseAddress(question->address)) {
            std::cerr << "nickscheck: " << question->address
                      << " is no IPv4 address (a.b.c.d, each part 0 to 255)\n";
            return kUsage;
        }
        if (app.count("--host") > 0)
            question->hostName = hostName;
        if (app.count("--serial") > 0)
            question->serial = serial;
    }

    std::string bytes;
    std::string reason;
    if (!ReadFile(file, bytes, reason)) {
        std::cerr << "nickscheck: cannot read " << file << ": " << reason << "\n";
        if (format == "json") {
            std::cout << JsonReadError(file, reason);
        }
        return kUnreadable;
    }

    Outcome outcome;
    try {
        outcome = Run(file, bytes, question);
    } catch (const std::exception& error) {
        std::cerr << "nickscheck: " << error.what() << "\n";
        return kUnreadable;
    }

    const JoinQuestion* asked = question ? &*question : nullptr;
    if (format == "json") {
        std::cout << JsonReport(outcome, asked);
    } else {
        TextStyle style;
        style.colour = colour == "always" || (colour == "auto" && StdoutIsTerminal());
        std::cout << TextReport(outcome, asked, style);
    }
    std::cout.flush();
    return outcome.check.ExitStatus();
}
