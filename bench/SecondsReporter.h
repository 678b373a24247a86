// The console reporter of every benchmark program. It keeps each benchmark's results by the name
// the benchmark was registered with, its function and arguments ("BM_DragFrame",
// "BM_BrightnessFilter/40"), whatever iterations, repetitions or time it runs with. After the
// runs the program states its figures, goals and ratios against those results; each is printed
// on a line of its own, and Finish says what was missed and gives the program's exit status:
// non-zero when a goal was missed, a figure or a ratio could not be had (its benchmark did not
// run, failed, or gave nothing to divide by), or a benchmark failed.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// How a figure is printed: it is kept in its base unit (seconds, bytes a second, megabytes, a
// plain number) and printed times `scale`, followed by `name`.
struct Unit {
    double scale;
    const char* name;
};
inline constexpr Unit kSeconds{1, "s"};
inline constexpr Unit kMilliseconds{1e3, "ms"};
inline constexpr Unit kMicroseconds{1e6, "us"};
inline constexpr Unit kMegabytes{1, "MB"};
inline constexpr Unit kPercent{1, "%"};
inline constexpr Unit kGigabytesPerSecond{1e-9, "GB/s"};
inline constexpr Unit kFramesPerSecond{1, "frames a second"};
inline constexpr Unit kBytes{1, "bytes"};
inline constexpr Unit kPlain{1, ""};

// A goal's bound, in the base unit of the figure it bounds.
struct Limit {
    enum Kind { kUnder, kAtMost, kAtLeast };
    Kind kind;
    double bound;

    bool Met(double value) const
    {
        switch (kind) {
            case kUnder:
                return value < bound;
            case kAtMost:
                return value <= bound;
            case kAtLeast:
                return value >= bound;
        }
        return false;
    }
};
inline Limit Under(double bound)
{
    return {Limit::kUnder, bound};
}
inline Limit AtMost(double bound)
{
    return {Limit::kAtMost, bound};
}
inline Limit AtLeast(double bound)
{
    return {Limit::kAtLeast, bound};
}

class SecondsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            Results& results = m_results[Name(run)];
            if (run.error_occurred) {
                results.error = run.error_message.empty() ? "failed" : run.error_message;
                continue;
            }
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_unit == benchmark::kTime)
                    results.aggregates[run.aggregate_name] = seconds;
                if (run.aggregate_name == "median")
                    for (const auto& [name, counter] : run.counters)
                        results.medianCounters[name] = counter.value;
            } else {
                results.seconds.push_back(seconds);
                for (const auto& [name, counter] : run.counters)
                    results.counters[name].push_back(counter.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Real (or manual) seconds per iteration of a benchmark: the median of its repetitions when
    // it has several. Nothing when it did not run or failed.
    std::optional<double> Seconds(const std::string& benchmark) const
    {
        const Results* results = Find(benchmark);
        if (!results)
            return std::nullopt;
        if (auto median = results->aggregates.find("median"); median != results->aggregates.end())
            return median->second;
        return Median(results->seconds);
    }

    // A statistic of a benchmark's repetitions in seconds ("min" where the benchmark computes
    // it). Nothing when it did not run, failed or has no such statistic.
    std::optional<double> Statistic(const std::string& benchmark, const std::string& name) const
    {
        const Results* results = Find(benchmark);
        if (!results)
            return std::nullopt;
        auto found = results->aggregates.find(name);
        return found != results->aggregates.end() ? std::optional<double>(found->second)
                                                  : std::nullopt;
    }

    // A counter of a benchmark (rates already per second): the median over its repetitions.
    std::optional<double> Counter(const std::string& benchmark, const std::string& name) const
    {
        const Results* results = Find(benchmark);
        if (!results)
            return std::nullopt;
        if (auto median = results->medianCounters.find(name);
            median != results->medianCounters.end())
            return median->second;
        auto found = results->counters.find(name);
        return found != results->counters.end() ? Median(found->second) : std::nullopt;
    }

    // Prints a figure, against its goal when it has one. A figure that is missing (or not a
    // number) fails the program, as does one that misses its goal.
    void Figure(const std::string& what, std::optional<double> value, Unit unit,
                std::optional<Limit> goal = std::nullopt)
    {
        if (value && std::isnan(*value))
            value.reset();
        std::string line = what + ": ";
        line += value ? Number(*value * unit.scale) + Suffix(unit) : "not measured";
        if (goal)
            line += " (goal " + GoalText(*goal, unit) + ")";
        Record(what, line, goal, value);
    }

    // Prints numerator / denominator, against its goal when it has one. A ratio that cannot be
    // computed (a side missing, a denominator that is not above zero) fails the program.
    void Ratio(const std::string& what, std::optional<double> numerator,
               std::optional<double> denominator, std::optional<Limit> goal = std::nullopt)
    {
        std::optional<double> ratio;
        if (numerator && denominator && *denominator > 0 && std::isfinite(*numerator))
            ratio = *numerator / *denominator;
        std::string line = what + ": ";
        line += ratio ? Number(*ratio) : "cannot be computed";
        if (goal)
            line += " (goal " + GoalText(*goal, kPlain) + ")";
        Record(what, line, goal, ratio);
    }

    // Prints a line of its own among the figures, as it stands: a note on what the figures mean.
    void Note(const std::string& line)
    {
        if (!m_printed)
            std::printf("\n");
        m_printed = true;
        std::printf("%s\n", line.c_str());
    }

    // Prints which goals were missed, which figures could not be had and which benchmarks
    // failed; returns the program's exit status: 0 when there are none, else 1.
    int Finish() const
    {
        std::vector<std::string> failed;
        for (const auto& [name, results] : m_results)
            if (!results.error.empty())
                failed.push_back(name + " failed: " + results.error);
        std::printf("\n");
        if (m_missed.empty() && m_missing.empty() && failed.empty()) {
            std::printf("every goal met (%d), every figure measured\n", m_goals);
            return 0;
        }
        for (const std::string& what : m_missed)
            std::printf("GOAL MISSED: %s\n", what.c_str());
        for (const std::string& what : m_missing)
            std::printf("NOT MEASURED: %s\n", what.c_str());
        for (const std::string& what : failed)
            std::printf("BENCHMARK FAILED: %s\n", what.c_str());
        std::printf("%zu of %d goals missed, %zu figures not measured, %zu benchmarks failed\n",
                    m_missed.size(), m_goals, m_missing.size(), failed.size());
        return 1;
    }

private:
    struct Results {
        std::vector<double> seconds;                          // each run's, per iteration
        std::map<std::string, double> aggregates;             // seconds, by statistic
        std::map<std::string, std::vector<double>> counters;  // each run's, by counter
        std::map<std::string, double> medianCounters;         // of the median aggregate
        std::string error;                                    // empty unless the benchmark failed
    };

    // The name the benchmark was registered with: its function and arguments.
    static std::string Name(const Run& run)
    {
        return run.run_name.args.empty() ? run.run_name.function_name
                                         : run.run_name.function_name + "/" + run.run_name.args;
    }

    const Results* Find(const std::string& benchmark) const
    {
        auto found = m_results.find(benchmark);
        return found != m_results.end() && found->second.error.empty() ? &found->second : nullptr;
    }

    static std::optional<double> Median(std::vector<double> values)
    {
        if (values.empty())
            return std::nullopt;
        std::sort(values.begin(), values.end());
        const size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    // Three significant digits or so, without an exponent for the sizes printed here; whole
    // numbers (the goals' bounds) as they are.
    static std::string Number(double value)
    {
        const double size = std::fabs(value);
        const char* format = value == std::round(value) && size < 1e9 ? "%.0f"
                             : size >= 100                            ? "%.0f"
                             : size >= 10                             ? "%.1f"
                             : size >= 1                              ? "%.2f"
                                                                      : "%.3g";
        char text[64];
        std::snprintf(text, sizeof text, format, value);
        return text;
    }

    static std::string Suffix(Unit unit)
    {
        if (!*unit.name)
            return "";
        return std::string(unit.name[0] == '%' ? "" : " ") + unit.name;
    }

    static std::string GoalText(const Limit& goal, Unit unit)
    {
        const char* relation = goal.kind == Limit::kUnder    ? "under "
                               : goal.kind == Limit::kAtMost ? "at most "
                                                             : "at least ";
        return relation + Number(goal.bound * unit.scale) + Suffix(unit);
    }

    void Record(const std::string& what, const std::string& line, const std::optional<Limit>& goal,
                std::optional<double> value)
    {
        const char* mark = "";
        if (!value) {
            mark = "NOT MEASURED  ";
            m_missing.push_back(what);
        } else if (goal) {
            const bool met = goal->Met(*value);
            mark = met ? "goal met      " : "GOAL MISSED   ";
            if (!met)
                m_missed.push_back(line);
        } else {
            mark = "              ";
        }
        if (goal)
            ++m_goals;
        // The first figure stands apart from the table of runs above it.
        if (!m_printed)
            std::printf("\n");
        m_printed = true;
        std::printf("%s%s\n", mark, line.c_str());
    }

    std::map<std::string, Results> m_results;  // by registered name
    std::vector<std::string> m_missed;         // the printed lines of missed goals
    std::vector<std::string> m_missing;        // figures and ratios that could not be had
    int m_goals = 0;
    bool m_printed = false;  // a figure has been printed
};

}  // namespace bench
