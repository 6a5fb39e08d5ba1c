// The wildcard matcher against the C library's fnmatch (FNM_NOESCAPE): a corpus of address and
// host-name patterns with texts they match and miss, and pathological patterns against runs of
// "a"s of three lengths.
#include <fnmatch.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "figures.h"
#include "reserved/slot_manager.h"

namespace {

using seatkeeper::reserved::WildcardMatch;

struct Pair {
    std::string pattern;
    std::string text;
};

// A fixed pseudo-random sequence, so that every run measures the same corpus.
class Sequence {
  public:
    uint32_t Next(uint32_t bound) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % bound;
    }

  private:
    uint32_t state_ = 12345;
};

std::string Quad(Sequence& random) {
    return std::to_string(random.Next(224) + 1) + "." + std::to_string(random.Next(256)) + "." +
           std::to_string(random.Next(256)) + "." + std::to_string(random.Next(256));
}

std::string HostName(Sequence& random) {
    static const char* const kKinds[] = {"host", "dsl", "cable", "client", "pool", "dyn"};
    static const char* const kPlaces[] = {"berlin", "leeds", "lyon", "oslo", "porto", "graz"};
    static const char* const kProviders[] = {"example.net", "provider.com", "isp.example.org",
                                             "broadband.example.co.uk", "telecom.example.de"};
    return std::string(kKinds[random.Next(6)]) + "-" + std::to_string(random.Next(256)) + "-" +
           std::to_string(random.Next(256)) + "-" + std::to_string(random.Next(256)) + "." +
           kPlaces[random.Next(6)] + "." + kProviders[random.Next(5)];
}

// A pattern an operator would write for text: the text itself, a prefix with a star, a star with
// a suffix, question marks for some characters, or a star in the middle.
std::string PatternFor(const std::string& text, Sequence& random) {
    const size_t cut = text.size() / 2 + random.Next(static_cast<uint32_t>(text.size() / 3) + 1);
    switch (random.Next(5)) {
        case 0:
            return text;
        case 1:
            return text.substr(0, cut) + "*";
        case 2:
            return std::string("*").append(text, text.size() - cut);
        case 3: {
            std::string pattern = text;
            for (size_t i = cut; i < pattern.size(); i += 3) {
                pattern[i] = '?';
            }
            return pattern;
        }
        default:
            return text.substr(0, cut / 2) + "*" + text.substr(cut);
    }
}

std::vector<Pair> Corpus() {
    Sequence random;
    std::vector<Pair> corpus;
    for (int i = 0; i < 160; ++i) {
        const bool host = i % 2 == 1;
        const std::string text = host ? HostName(random) : Quad(random);
        const std::string pattern = PatternFor(text, random);
        corpus.push_back({pattern, text});                                    // a match
        corpus.push_back({pattern, host ? HostName(random) : Quad(random)});  // mostly misses
    }
    // Both matchers must agree on every pair, or the comparison means nothing.
    for (const Pair& pair : corpus) {
        const bool expected = fnmatch(pair.pattern.c_str(), pair.text.c_str(), FNM_NOESCAPE) == 0;
        if (WildcardMatch(pair.pattern.c_str(), pair.text.c_str()) != expected) {
            std::fprintf(stderr, "matchers disagree on %s against %s\n", pair.pattern.c_str(),
                         pair.text.c_str());
            std::abort();
        }
    }
    return corpus;
}

const std::vector<Pair>& TheCorpus() {
    static const std::vector<Pair> corpus = Corpus();
    return corpus;
}

void CorpusPlugin(benchmark::State& state) {
    const std::vector<Pair>& corpus = TheCorpus();
    for (auto _ : state) {
        for (const Pair& pair : corpus) {
            benchmark::DoNotOptimize(WildcardMatch(pair.pattern.c_str(), pair.text.c_str()));
        }
    }
}
BENCHMARK(CorpusPlugin);

void CorpusFnmatch(benchmark::State& state) {
    const std::vector<Pair>& corpus = TheCorpus();
    for (auto _ : state) {
        for (const Pair& pair : corpus) {
            benchmark::DoNotOptimize(
                fnmatch(pair.pattern.c_str(), pair.text.c_str(), FNM_NOESCAPE));
        }
    }
}
BENCHMARK(CorpusFnmatch);

// Pathological patterns, by index: many stars each before one "a", a star before a long run, and
// sixteen stars between single "a"s; each ends in a "b" that no text holds.
std::string Pathological(int64_t which) {
    switch (which) {
        case 0:
            return "*a*a*a*a*a*a*a*b";
        case 1:
            return "*aaaaaaaaaaaaaaaaaaaaaaab";
        default: {
            std::string pattern = "a";
            for (int star = 0; star < 16; ++star) {
                pattern += "*a";
            }
            return pattern + "*b";
        }
    }
}

void PathologicalPlugin(benchmark::State& state) {
    const std::string pattern = Pathological(state.range(0));
    const std::string text(static_cast<size_t>(state.range(1)), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(WildcardMatch(pattern.c_str(), text.c_str()));
    }
}

void PathologicalFnmatch(benchmark::State& state) {
    const std::string pattern = Pathological(state.range(0));
    const std::string text(static_cast<size_t>(state.range(1)), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE));
    }
}

constexpr int64_t kTextLengths[] = {20, 60, 127};

void PathologicalArguments(benchmark::internal::Benchmark* benchmark) {
    for (int64_t which = 0; which < 3; ++which) {
        for (int64_t length : kTextLengths) {
            benchmark->Args({which, length});
        }
    }
}
BENCHMARK(PathologicalPlugin)->Apply(PathologicalArguments);
BENCHMARK(PathologicalFnmatch)->Apply(PathologicalArguments);

std::vector<seatkeeper::bench::Figure> Figures() {
    std::vector<seatkeeper::bench::Figure> figures = {
        {"Matcher, corpus (" + std::to_string(TheCorpus().size()) + " pairs) vs fnmatch",
         "CorpusPlugin", "CorpusFnmatch", 0.5},
    };
    // "which/length" as Google Benchmark names the run; "which/" alone for a length of 0.
    auto args = [](int which, int64_t length) {
        std::string text = std::to_string(which);
        text.push_back('/');
        return length != 0 ? text.append(std::to_string(length)) : text;
    };
    for (int which = 0; which < 3; ++which) {
        const std::string pattern = Pathological(which);
        const std::string shown = pattern.size() > 20 ? pattern.substr(0, 12) + "..." : pattern;
        for (int64_t length : kTextLengths) {
            const std::string run = args(which, length);
            figures.push_back(
                {"Matcher, " + shown + " on " + std::to_string(length) + " a's vs fnmatch",
                 "PathologicalPlugin/" + run, "PathologicalFnmatch/" + run, 1.0});
        }
        // Growth with the text: the time per (pattern length x text length) may rise by at most
        // half from 60 to 127 characters, so 127 characters may cost at most 1.5 x 127/60 times
        // what 60 cost; a matcher whose time grows faster than pattern x text length does not.
        const std::string prefix = std::string("PathologicalPlugin/").append(args(which, 0));
        figures.push_back({"Matcher, " + shown + ", 127 vs 60 a's", prefix + "127", prefix + "60",
                           1.5 * 127.0 / 60.0});
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    return seatkeeper::bench::RunWithFigures(argc, argv, Figures());
}
