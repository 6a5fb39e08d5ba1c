// The Windows stand-in host program:
//   standin-host [--dir DIR] [--echo] [FILE]    runs a scenario (the simulator's arguments)
//   standin-host [--dir DIR] --probe DLL...     runs the self-test with probe plug-ins
// Output goes to standard output, the plug-in's console output and the host's lines in the
// order they happen. Exit status 0; 2 when a line or a session was in error; 3 when the process
// met a fault it could not go on from.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "standin/host/probe_session.h"
#include "standin/host/standin_host.h"

namespace {

// A fault in the plug-in or in host code run for it: one line, then the process ends.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* exception) {
    std::printf("host: fatal: exception 0x%08lX at 0x%08lX\n",
                static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode),
                static_cast<unsigned long>(
                    reinterpret_cast<uintptr_t>(exception->ExceptionRecord->ExceptionAddress)));
    std::fflush(stdout);
    ExitProcess(3);
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH] = {};
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full) : path;
}

}  // namespace

int main(int argc, char** argv) {
    // The plug-in shares this C runtime's standard output: the same bytes as on the native
    // tier (no CR before LF), and nothing held back when a fault ends the process.
    _setmode(_fileno(stdout), _O_BINARY);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SetUnhandledExceptionFilter(&ReportFault);

    std::string dir = ".";
    std::vector<std::string> probes;
    bool probe = false;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (argument == "--probe") {
            probe = true;
        } else if (probe) {
            probes.push_back(FullPath(argument));
        } else {
            rest.push_back(argument);
        }
    }

    seatkeeper::standin::StandinHost host(
        [](const std::string& line) { std::printf("host: %s\n", line.c_str()); });
    std::string error;
    if (!host.Prepare(&error)) {
        std::printf("host: error: %s\n", error.c_str());
        return 2;
    }
    if (probe) {
        return seatkeeper::standin::RunProbeSessions(host, probes, FullPath(dir));
    }
    std::printf("host: error: this stand-in host runs only --probe sessions so far\n");
    return 2;
}
