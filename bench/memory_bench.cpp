// The memory tracker against the runtime heap it sits on: allocate-and-release cycles through
// TrackAllocate / TrackRelease and through malloc / free, with the same sizes and numbers of
// live blocks. Prints the tracked/plain time ratio of each pair at the end of the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "memory/tracker.h"

namespace {

using seatkeeper::memory::kTypeDelete;
using seatkeeper::memory::kTypeNew;
using seatkeeper::memory::TrackAllocate;
using seatkeeper::memory::TrackRelease;

// Arguments: block size in bytes, number of blocks live at once.
void Tracked(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = TrackAllocate(kTypeNew, size);
        }
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks) {
            TrackRelease(block, kTypeDelete);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void Plain(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = std::malloc(size + 32);  // the same bytes the tracker takes
        }
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks) {
            std::free(block);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void Arguments(benchmark::internal::Benchmark* benchmark) {
    for (int64_t size : {16, 256, 4096}) {
        for (int64_t live : {1, 64, 1024}) {
            benchmark->Args({size, live});
        }
    }
}

BENCHMARK(Tracked)->Apply(Arguments);
BENCHMARK(Plain)->Apply(Arguments);

// The console output, followed by the ratio of each Tracked run to the Plain run with the same
// arguments.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                times[run.run_name.args][run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\ntracked / plain CPU time (size/live blocks):\n");
        for (const auto& [args, byName] : times) {
            const auto tracked = byName.find("Tracked");
            const auto plain = byName.find("Plain");
            if (tracked != byName.end() && plain != byName.end() && plain->second > 0) {
                std::printf("  %-12s %6.2f\n", args.c_str(), tracked->second / plain->second);
            }
        }
    }

  private:
    std::map<std::string, std::map<std::string, double>> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
