#include "storage/SampleThinning.h"
#include "reports/ReportDataset.h"
#include <limits>

static const double kNull = std::numeric_limits<double>::quiet_NaN();

TSampleThinner::TSampleThinner(int channelCount, int style, qint64 step, TReportDataset& out)
    : m_channels(channelCount < 0 ? 0 : channelCount), m_step(step < 1 ? 1 : step), m_out(out)
{
    switch (style) {
    case 1: m_kind = FirstSample; break;
    case 2: m_kind = Maximum; break;
    case 3: m_kind = Minimum; break;
    case 4: m_kind = Range; break;
    case 5: m_kind = MaxOrMin; break;
    default: m_kind = Average; break;
    }
    const size_t n = static_cast<size_t>(m_channels);
    m_sum.assign(n, 0);
    m_count.assign(n, 0);
    m_max.assign(n, kNull);
    m_min.assign(n, kNull);
    m_first.assign(n, kNull);
    m_row.assign(n, kNull);
}

// The step of max(): takes v when it is greater than the best so far; "skips" (keeps the row's
// bare columns from loading) when it does not, or when v is null after a value.
static inline bool MaxStep(double& best, double v)
{
    if (v != v)
        return best == best;
    if (best != best || best < v) {
        best = v;
        return false;
    }
    return true;
}

static inline bool MinStep(double& best, double v)
{
    if (v != v)
        return best == best;
    if (best != best || best > v) {
        best = v;
        return false;
    }
    return true;
}

bool TSampleThinner::Add(qint64 id, const double* values)
{
    if (!m_started) {
        m_parity = id % 2;  // (select (id)%2 from samples_buff limit 1): the smallest id
        m_started = true;
    }
    const qint64 key = id - (id - m_parity) % m_step;
    const bool newGroup = !m_inGroup || key != m_key;
    if (newGroup) {
        if (m_inGroup)
            Emit();
        m_inGroup = true;
        m_key = key;
    }
    const int n = m_channels;
    bool skip = false;  // of the last min()/max() step of the row
    switch (m_kind) {
    case Average:
        for (int k = 0; k < n; ++k) {
            const double v = values[k];
            if (v == v) {
                m_sum[k] += v;
                ++m_count[k];
            }
        }
        break;
    case FirstSample:
        if (newGroup)
            m_first.assign(values, values + n);
        break;
    case Maximum:
        for (int k = 0; k < n; ++k)
            skip = MaxStep(m_max[k], values[k]);
        break;
    case Minimum:
        for (int k = 0; k < n; ++k)
            skip = MinStep(m_min[k], values[k]);
        break;
    case Range:
        for (int k = 0; k < n; ++k) {
            MaxStep(m_max[k], values[k]);
            skip = MinStep(m_min[k], values[k]);
        }
        break;
    case MaxOrMin:
        for (int k = 0; k < n; ++k) {
            const double v = values[k];
            if (v == v) {
                m_sum[k] += v;
                ++m_count[k];
            }
            MaxStep(m_max[k], v);
            skip = MinStep(m_min[k], v);
        }
        break;
    }
    // Without min()/max() the bare columns are the group's first row; with them, every row
    // whose last min()/max() step did not skip. A group's first row never skips.
    const bool bare = (m_kind == Average || m_kind == FirstSample || n == 0) ? newGroup : !skip;
    if (bare)
        m_id = id;
    return bare;
}

void TSampleThinner::Emit()
{
    const int n = m_channels;
    for (int k = 0; k < n; ++k) {
        const double avg = m_count[k] > 0 ? m_sum[k] / static_cast<double>(m_count[k]) : kNull;
        switch (m_kind) {
        case Average: m_row[k] = avg; break;
        case FirstSample: m_row[k] = m_first[k]; break;
        case Maximum: m_row[k] = m_max[k]; break;
        case Minimum: m_row[k] = m_min[k]; break;
        case Range: m_row[k] = m_max[k] - m_min[k]; break;
        case MaxOrMin:
            // A comparison with a null (NaN) is false and takes the minimum, like SQL's CASE.
            m_row[k] = (m_max[k] - avg) >= (avg - m_min[k]) ? m_max[k] : m_min[k];
            break;
        }
        if (m_row[k] != m_row[k])
            m_row[k] = kNull;
        m_sum[k] = 0;
        m_count[k] = 0;
        m_max[k] = kNull;
        m_min[k] = kNull;
    }
    m_out.AppendRow(m_id, m_time, m_row.data());
}

void TSampleThinner::Finish()
{
    if (m_inGroup)
        Emit();
    m_inGroup = false;
}
