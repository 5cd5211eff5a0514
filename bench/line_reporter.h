#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

// Prints each result as "name: value unit" besides the usual table, so figures can be read
// and recorded line by line. Only plain runs and means are printed; an argument suffix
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
            std::printf("%s: %.1f %s\n", name.c_str(), run.GetAdjustedRealTime(),
                        benchmark::GetTimeUnitString(run.time_unit));
        }
        std::fflush(stdout);
    }
};
