#pragma once
#include "core/DateTimeU.h"
#include <QtGlobal>
#include <vector>

class TReportDataset;

// Thins a stream of samples, given in increasing id order, into the rows of the report's
// grouping select (TQueryBuilder::SelectSamplesSQL with omitting on) as SQLite computes them
// over the buffer, without holding more than one group:
//   - a group is every id with the same key id - (id - P) % step, P the parity of the first id;
//   - style 0 (and any unknown style) averages, 2 takes the maximum, 3 the minimum, 4 maximum
//     minus minimum, 5 the maximum when max - avg >= avg - min, else the minimum; 1 shows the
//     group's first sample; a null result (no value, or NaN such as inf - inf) is NaN;
//   - the row's id and time are SQLite's bare columns: the group's first sample, except when
//     the select holds min() or max(): then the last sample on which the last of those
//     aggregates (the one of the last channel) took its value or met a null before any value.
// Sums are plain doubles added in id order, maxima and minima keep the first of equal values,
// as SQLite's own aggregates do.
//
// Values come as SQLite gives them from a REAL column: never NaN (NaN stands for null) and
// never -0.0. One thread; the dataset must outlive the thinner.
class TSampleThinner {
public:
    TSampleThinner(int channelCount, int style, qint64 step, TReportDataset& out);

    // Adds the next sample (ids strictly increasing). Returns true when the sample now stands
    // for its group's id and time: the caller then gives its time with SetTime.
    bool Add(qint64 id, const double* values);
    void SetTime(TDateTime time) { m_time = time; }
    // Appends the last group's row.
    void Finish();

private:
    enum Kind { Average, FirstSample, Maximum, Minimum, Range, MaxOrMin };
    void Emit();

    Kind m_kind;
    int m_channels;
    qint64 m_step;
    TReportDataset& m_out;
    bool m_started = false;  // a sample was added (m_parity is known)
    bool m_inGroup = false;
    qint64 m_parity = 0;
    qint64 m_key = 0;
    qint64 m_id = 0;
    TDateTime m_time = 0;
    std::vector<double> m_sum, m_max, m_min, m_first, m_row;
    std::vector<qint64> m_count;
};
