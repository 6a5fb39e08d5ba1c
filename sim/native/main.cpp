// seatkeeper-sim: the native stand-in host. Runs a scenario against the plug-in's rules linked
// into this program, with a simulated host, platform and hook library.
#include <unistd.h>

#include <cstdio>

#include "sim/native/native_tier.h"
#include "sim/runner/scenario_runner.h"

int main(int argc, char** argv) {
    using namespace seatkeeper::sim;
    std::optional<CommandLine> commandLine = ParseCommandLine(argc, argv);
    if (!commandLine) {
        return kRunFailed;
    }
    if (commandLine->showUsage) {
        std::fputs(UsageText(), stdout);
        return kRunClean;
    }
    NativeTier tier(commandLine->systemResolver);
    int status = RunSimulator(*commandLine, tier, isatty(STDIN_FILENO) != 0);
    std::fflush(stdout);
    return status;
}
