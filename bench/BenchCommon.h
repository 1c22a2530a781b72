#pragma once
// Pieces every benchmark shares: clocks, medians, "--name value" options, rounds run in
// alternating order and the closing line "NAME: ratio R (corvane X s, baseline Y s)" that
// bench/run shows last. Main thread only; nothing here owns anything.
#include "core/DateTimeU.h"
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class TReportDataset;

namespace bench {

using Clock = std::chrono::steady_clock;

// Wall seconds since `since`.
double Seconds(Clock::time_point since);
// CPU seconds this process has used so far (work of child processes is not counted).
double CpuSeconds();
double Median(std::vector<double> v);
// The number after `name` in `args`, or `fallback` where the option is not given.
long Option(const QStringList& args, const char* name, long fallback);

// Runs both sides `rounds` times, ours first in even rounds and the baseline first in odd ones,
// so neither side always meets the warmer cache; each side returns its seconds, appended to
// `oursTimes` / `baseTimes`. `afterRound(r)` runs after round r (0-based) where given.
void AlternateRounds(int rounds, const std::function<double()>& ours, const std::function<double()>& base,
                     std::vector<double>& oursTimes, std::vector<double>& baseTimes,
                     const std::function<void(int)>& afterRound = {});

// Prints "round N: corvane X s, baseline Y s" for round r (0-based) at once.
void PrintRound(int r, double ours, double base);

// Prints "NAME: ratio R (corvane X s, baseline Y s)" from the medians, X and Y with `decimals`
// places, R with `ratioDecimals`.
void PrintRatio(const char* name, const std::vector<double>& oursTimes, const std::vector<double>& baseTimes,
                int decimals = 3, int ratioDecimals = 2);

// Peak resident memory in MB of this process while `work` runs, read with getrusage after the
// high-water mark was reset (Linux: /proc/self/clear_refs); `residentBefore` gets the resident
// memory in MB when `work` starts. Without the reset the peak is the process's whole life's.
double PeakResidentMB(const std::function<void()>& work, double* residentBefore = nullptr);

// The baselines' bare libcurl request: one easy handle, the answer into memory (HEAD when
// asked); returns the body's size. A failed request ends the process with a message.
size_t BareCurlGet(const std::string& url, bool head = false);

// Fills `ds` as a report reads it: `rows` rows with ids from 1, times from `start` one second
// apart (5 s before every gapEvery-th row when gapEvery > 0), values ch0..ch<channels-1> that
// change per row.
void FillReportDataset(TReportDataset& ds, long rows, int channels, TDateTime start, long gapEvery = 0);

}  // namespace bench
