// check-windows-xp [--objdump PATH] FILE...: whether each built Windows program or library runs
// on Windows XP SP3 and Server 2003, as its PE headers tell (see windows_xp.h). Prints one line
// per problem, or one line saying the file is fine. Exit status 0 when every file is fine, 1 when
// any has a problem, 2 when a file cannot be read.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "windows_xp.h"

namespace {

// The standard output of command, and whether it exited with status 0.
bool Run(const std::string& command, std::string& output) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, count);
    }
    return pclose(pipe) == 0;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Checks that built Windows files run on Windows XP SP3 and Server 2003"};
    std::string objdump = "i686-w64-mingw32-objdump";
    std::vector<std::string> files;
    app.add_option("--objdump", objdump, "objdump of the mingw binutils");
    app.add_option("files", files, "programs and libraries to check")->required();
    CLI11_PARSE(app, argc, argv);

    int status = 0;
    for (const std::string& file : files) {
        std::string headers;
        if (!std::filesystem::is_regular_file(file) ||
            !Run(Quoted(objdump) + " -p " + Quoted(file) + " 2>/dev/null", headers)) {
            std::cout << file << ": cannot be read with " << objdump << "\n";
            status = 2;
            continue;
        }
        const windows_xp::ImageFacts image = windows_xp::ParseObjdumpHeaders(headers);
        const std::vector<std::string> problems = windows_xp::ProblemsOnWindowsXp(image);
        for (const std::string& problem : problems) {
            std::cout << file << ": " << problem << "\n";
        }
        if (problems.empty()) {
            size_t functions = 0;
            for (const windows_xp::ImportedLibrary& library : image.libraries) {
                functions += library.functions.size();
            }
            std::cout << file << ": runs on Windows XP SP3 and Server 2003 (" << functions
                      << " functions imported from " << image.libraries.size()
                      << " system libraries)\n";
        } else if (status == 0) {
            status = 1;
        }
    }
    return status;
}
