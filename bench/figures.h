// The figures of a benchmark program: each compares the plug-in's time for one run with a
// reference run measured in the same process, against a target ratio. The reporter prints the
// usual console table, then one line per figure:
//
//   FIGURE<TAB>name<TAB>plug-in time<TAB>reference time<TAB>ratio<TAB>target<TAB>met
//
// scripts/bench collects these lines from every benchmark program into one table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace seatkeeper::bench {

// A figure: the time of run `plugin` divided by the time of run `reference` (full run names as
// Google Benchmark prints them, e.g. "Join/100000"), by CPU time: the machine may be shared,
// and wall time then counts other programs' turns. With repetitions (best interleaved at random,
// as scripts/bench runs them), each run's fastest repetition counts. The target is met when the
// ratio is at most maxRatio; a figure without a target (maxRatio 0) is printed for information.
struct Figure {
    std::string name;
    std::string plugin;
    std::string reference;
    double maxRatio = 0;
};

class FigureReporter : public benchmark::ConsoleReporter {
  public:
    explicit FigureReporter(std::vector<Figure> figures) : figures_(std::move(figures)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
                // In nanoseconds, whatever unit the run reports in; of several repetitions the
                // fastest, the one least disturbed by other programs.
                const double time = run.GetAdjustedCPUTime() * 1e9 /
                                    benchmark::GetTimeUnitMultiplier(run.time_unit);
                auto [entry, added] = times_.emplace(run.benchmark_name(), time);
                if (!added && time < entry->second) {
                    entry->second = time;
                }
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        for (const Figure& figure : figures_) {
            const auto plugin = times_.find(figure.plugin);
            const auto reference = times_.find(figure.reference);
            if (plugin == times_.end() || reference == times_.end() || reference->second <= 0) {
                continue;  // a filter left one of the runs out
            }
            const double ratio = plugin->second / reference->second;
            char line[512];
            char target[32] = "-";
            const char* met = "-";
            if (figure.maxRatio > 0) {
                std::snprintf(target, sizeof target, "<= %.3g", figure.maxRatio);
                met = ratio <= figure.maxRatio ? "met" : "NOT MET";
            }
            std::snprintf(line, sizeof line, "FIGURE\t%s\t%s\t%s\t%.3g\t%s\t%s\n",
                          figure.name.c_str(), Time(plugin->second).c_str(),
                          Time(reference->second).c_str(), ratio, target, met);
            out << line;
        }
        out.flush();
    }

  private:
    static std::string Time(double nanoseconds) {
        char text[32];
        if (nanoseconds >= 1e6) {
            std::snprintf(text, sizeof text, "%.3g ms", nanoseconds / 1e6);
        } else if (nanoseconds >= 1e3) {
            std::snprintf(text, sizeof text, "%.3g us", nanoseconds / 1e3);
        } else {
            std::snprintf(text, sizeof text, "%.3g ns", nanoseconds);
        }
        return text;
    }

    std::vector<Figure> figures_;
    std::map<std::string, double> times_;
};

// The main function of a benchmark program with the given figures; the tables go to out (the
// standard output when null).
inline int RunWithFigures(int argc, char** argv, std::vector<Figure> figures,
                          std::ostream* out = nullptr) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    FigureReporter reporter(std::move(figures));
    if (out != nullptr) {
        reporter.SetOutputStream(out);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace seatkeeper::bench
