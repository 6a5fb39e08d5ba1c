// The memory tracker against the runtime heap it sits on: allocate-and-release cycles through
// TrackAllocate / TrackRelease and through malloc / free, with the same sizes and numbers of
// live blocks, and single pairs with a steady heap against malloc / free and against the two
// fills of the area alone.
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "figures.h"
#include "memory/tracker.h"
#include "memory/tracker_state.h"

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

// One allocate-and-release pair with a steady heap: kSteadyBlocks blocks stay live around it,
// so that neither side finds an empty heap. Argument: block size in bytes.
constexpr size_t kSteadyBlocks = 64;

void TrackedPair(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<void*> steady(kSteadyBlocks);
    for (void*& block : steady) {
        block = TrackAllocate(kTypeNew, size);
    }
    for (auto _ : state) {
        void* block = TrackAllocate(kTypeNew, size);
        benchmark::DoNotOptimize(block);
        TrackRelease(block, kTypeDelete);
    }
    for (void* block : steady) {
        TrackRelease(block, kTypeDelete);
    }
}

// The same pair filled as the DLL fills: copies of the ready pattern blocks (natively the
// tracker takes the runtime's wide fill).
void TrackedPairBlocks(benchmark::State& state) {
    seatkeeper::memory::SetFillPath(seatkeeper::memory::FillPath::PatternBlocks);
    TrackedPair(state);
    seatkeeper::memory::SetFillPath(seatkeeper::memory::kDefaultFillPath);
}

void PlainPair(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<void*> steady(kSteadyBlocks);
    for (void*& block : steady) {
        block = std::malloc(size + 32);
    }
    for (auto _ : state) {
        void* block = std::malloc(size + 32);  // the same bytes the tracker takes
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    for (void* block : steady) {
        std::free(block);
    }
}

// The fills alone: the area written twice at memory speed, as the fresh and the released
// pattern write it.
void Fills(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> area(size);
    for (auto _ : state) {
        std::memset(area.data(), 0xCE, size);
        benchmark::ClobberMemory();
        std::memset(area.data(), 0xEF, size);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(TrackedPair)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(TrackedPairBlocks)->Arg(4096);
BENCHMARK(PlainPair)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(Fills)->Arg(4096);

std::vector<seatkeeper::bench::Figure> Figures() {
    return {
        {"Tracker pair, 16 bytes vs malloc/free", "TrackedPair/16", "PlainPair/16", 3},
        {"Tracker pair, 256 bytes vs malloc/free", "TrackedPair/256", "PlainPair/256", 0},
        {"Tracker pair, 4,096 bytes vs malloc/free", "TrackedPair/4096", "PlainPair/4096", 0},
        {"Tracker pair, 4,096 bytes vs the two fills", "TrackedPair/4096", "Fills/4096", 1.5},
        {"Tracker pair, 4,096 bytes, the DLL's block fill, vs the two fills",
         "TrackedPairBlocks/4096", "Fills/4096", 1.5},
    };
}

}  // namespace

int main(int argc, char** argv) {
    // The C library's heap trimming would give memory back between iterations on one side and
    // not the other: it is off for the whole run.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return seatkeeper::bench::RunWithFigures(argc, argv, Figures());
}
