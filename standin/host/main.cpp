// The Windows stand-in host program, run under wine or on Windows:
//   standin-host [--plugin DLL] [--dir DIR] [--echo] [FILE]
//       runs a scenario, with the simulator's arguments, output and exit status;
//   standin-host [--plugin DLL] --batch OUTDIR [--echo] FILE...
//       runs each scenario FILE in one process: its working directory OUTDIR/NAME/host, its
//       output OUTDIR/NAME.out, its exit status OUTDIR/NAME.status (NAME: FILE's name without
//       its extension);
//   standin-host [--dir DIR] --probe DLL...
//       the stand-in's self-test: its synchronisation and virtual clock, then the probe plug-ins.
// DLL defaults to Seatkeeper.dll beside this program. Output goes to standard output, the
// plug-in's console output and the host's lines in the order they happen. Exit status as the
// simulator's; 3 when the process met a fault it cannot go on from.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/host/sync_self_test.h"
#include "sim/runner/scenario_runner.h"
#include "standin/host/probe_session.h"
#include "standin/host/standin_host.h"
#include "standin/host/windows_tier.h"

namespace {

namespace fs = std::filesystem;
using seatkeeper::standin::StandinHost;
using seatkeeper::standin::WindowsTier;

// A fault in the plug-in or in host code run for it: one line, then the process ends.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* exception) {
    std::printf("host: fatal: exception 0x%08lX at 0x%08lX\n",
                static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode),
                static_cast<unsigned long>(
                    reinterpret_cast<uintptr_t>(exception->ExceptionRecord->ExceptionAddress)));
    std::fflush(stdout);
    ExitProcess(3);
}

// The plug-in shares this C runtime's standard output: the same bytes as on the native tier
// (no CR before LF), and nothing held back when a fault ends the process.
void PrepareOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return fs::path(path).parent_path().string();
}

int RunBatch(StandinHost& host, const std::string& plugin, const fs::path& outDir, bool echo,
             const std::vector<std::string>& files) {
    std::error_code error;
    fs::create_directories(outDir, error);
    int worst = seatkeeper::sim::kRunClean;
    for (const std::string& file : files) {
        const std::string name = fs::path(file).stem().string();
        const fs::path output = outDir / (name + ".out");
        if (std::freopen(output.string().c_str(), "wb", stdout) == nullptr) {
            std::fprintf(stderr, "standin-host: cannot write %s\n", output.string().c_str());
            return seatkeeper::sim::kRunFailed;
        }
        PrepareOutput();
        seatkeeper::sim::CommandLine commandLine;
        commandLine.directory = (outDir / name / "host").string();
        commandLine.echo = echo;
        commandLine.file = file;
        int status;
        {
            WindowsTier tier(host, plugin);
            status = seatkeeper::sim::RunSimulator(commandLine, tier, false);
        }
        std::ofstream(outDir / (name + ".status"), std::ios::binary) << status << "\n";
        worst = std::max(worst, status);
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareOutput();
    SetUnhandledExceptionFilter(&ReportFault);

    // The stand-in's own options; the rest are the simulator's.
    std::string plugin = ProgramFolder() + "\\Seatkeeper.dll";
    std::string dir;
    std::string batchDir;
    bool probe = false;
    bool echo = false;
    std::vector<std::string> files;
    std::vector<char*> simulatorArguments = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--plugin" && i + 1 < argc) {
            plugin = argv[++i];
        } else if (argument == "--batch" && i + 1 < argc) {
            batchDir = argv[++i];
        } else if (argument == "--probe") {
            probe = true;
        } else if (probe || !batchDir.empty()) {
            if (argument == "--dir" && i + 1 < argc) {
                dir = argv[++i];
            } else if (argument == "--echo") {
                echo = true;
            } else {
                files.push_back(fs::absolute(argument).string());
            }
        } else {
            simulatorArguments.push_back(argv[i]);
        }
    }

    StandinHost host([](const std::string& line) { std::printf("host: %s\n", line.c_str()); });
    std::string error;
    if (!host.Prepare(&error)) {
        std::fprintf(stderr, "standin-host: %s\n", error.c_str());
        return seatkeeper::sim::kRunFailed;
    }

    if (probe) {
        for (const std::string& line : seatkeeper::sim::SynchronisationSelfTest()) {
            std::printf("host: %s\n", line.c_str());
        }
        std::error_code ignored;
        if (!dir.empty()) {
            fs::create_directories(dir, ignored);
            fs::current_path(dir, ignored);
        }
        return seatkeeper::standin::RunProbeSessions(host, files);
    }
    if (!batchDir.empty()) {
        return RunBatch(host, plugin, fs::absolute(batchDir), echo, files);
    }

    std::optional<seatkeeper::sim::CommandLine> commandLine = seatkeeper::sim::ParseCommandLine(
        static_cast<int>(simulatorArguments.size()), simulatorArguments.data());
    if (!commandLine) {
        return seatkeeper::sim::kRunFailed;
    }
    if (commandLine->showUsage) {
        std::fputs(seatkeeper::sim::UsageText(), stdout);
        return seatkeeper::sim::kRunClean;
    }
    WindowsTier tier(host, fs::absolute(plugin).string());
    return seatkeeper::sim::RunSimulator(*commandLine, tier, _isatty(_fileno(stdin)) != 0);
}
