// seatkeeper-scenarios SEED COUNT STEPS DIR: writes COUNT random scenarios of STEPS steps each
// into DIR as gen-0001.scn, gen-0002.scn, ..., the n-th made from seed SEED + n - 1. The same
// arguments give the same files on every machine.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/generator/scenario_generator.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: seatkeeper-scenarios SEED COUNT STEPS DIR\n", stderr);
        return 1;
    }
    const auto seed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const int count = std::atoi(argv[2]);
    const int steps = std::atoi(argv[3]);
    const std::filesystem::path directory = argv[4];
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    for (int n = 1; n <= count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "gen-%04d.scn", n);
        std::ofstream file(directory / name, std::ios::binary | std::ios::trunc);
        file << seatkeeper::sim::generator::GenerateScenario(seed + static_cast<uint32_t>(n - 1),
                                                             steps);
        if (!file) {
            std::fprintf(stderr, "seatkeeper-scenarios: cannot write %s\n",
                         (directory / name).string().c_str());
            return 1;
        }
    }
    return 0;
}
