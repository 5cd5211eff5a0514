#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

// Prints each result as "name: value unit" besides the usual table, so figures can be read
// and recorded line by line, with the "faults" and "peak_MB" counters where a benchmark sets
// them. Only plain runs and means are printed; an argument suffix
// ("/100") is dropped from the name.
class LineReporter : public benchmark::ConsoleReporter {
public:
    LineReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration && run.aggregate_name != "mean")
                continue;
            std::string name = run.benchmark_name();
            name = name.substr(0, name.find('/'));
            std::printf("%s: %.1f %s", name.c_str(), run.GetAdjustedRealTime(),
                        benchmark::GetTimeUnitString(run.time_unit));
            // A benchmark that counts its page faults and peak memory has them beside its time.
            const auto faults = run.counters.find("faults");
            const auto peak = run.counters.find("peak_MB");
            if (faults != run.counters.end() && peak != run.counters.end())
                std::printf(" (%.0f faults, peak RSS %.1f MB)", double(faults->second), double(peak->second));
            std::printf("\n");
        }
        std::fflush(stdout);
    }
};
