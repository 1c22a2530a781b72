/*
 * Holds a report in memory as parallel vectors, one for ids, one for times and one per channel,
 * where the same index means the same row. Rows come in either through Load, which steps a select
 * to its end, or through Begin followed by AppendRow calls. Both start by clearing the old
 * contents. Time texts are turned into day numbers while loading, and missing channel values
 * become NaN, which is what IsNull tests for.
 */
#include "reports/ReportDataset.h"
#include "storage/SqlDb.h"
#include <sqlite3.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

void TReportDataset::Clear()
{
    m_ids.clear();
    m_times.clear();
    m_values.clear();
    m_fields.clear();
    m_cursor = -1;
}

// Clear comes first so that resize creates empty channel vectors and the field names do not pile
// up. The cursor stays at -1 until a caller moves it.
void TReportDataset::Begin(int channelCount, size_t expectedRows)
{
    Clear();
    m_values.resize(static_cast<size_t>(channelCount));
    m_ids.reserve(expectedRows);
    m_times.reserve(expectedRows);
    for (int k = 0; k < channelCount; ++k) {
        m_values[static_cast<size_t>(k)].reserve(expectedRows);
        m_fields << QStringLiteral("ch%1").arg(k);
    }
}

// Every vector grows by one, which keeps the row index common to all of them. values must point to
// at least ChannelCount() numbers, since the count is not passed.
void TReportDataset::AppendRow(qint64 id, TDateTime time, const double* values)
{
    m_ids.push_back(id);
    m_times.push_back(time);
    for (size_t k = 0; k < m_values.size(); ++k)
        m_values[k].push_back(values[k]);
}

void TReportDataset::Swap(TReportDataset& other) noexcept
{
    m_ids.swap(other.m_ids);
    m_times.swap(other.m_times);
    m_values.swap(other.m_values);
    m_fields.swap(other.m_fields);
    std::swap(m_cursor, other.m_cursor);
}

// Comparing bytes lets a NaN match a NaN of the same bit pattern, which == would never do; in turn
// 0.0 and -0.0 count as different.
static bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

int TReportDataset::FirstDifferentRow(const TReportDataset& other) const
{
    if (m_fields != other.m_fields)
        return 0;
    const int rows = std::min(RowCount(), other.RowCount());
    for (int r = 0; r < rows; ++r) {
        if (Id(r) != other.Id(r) || !SameBits(Time(r), other.Time(r)))
            return r;
        for (int k = 0; k < ChannelCount(); ++k)
            if (!SameBits(Value(r, k), other.Value(r, k)))
                return r;
    }
    // With all shared rows equal, 5 rows against 7 give 5, the first row that only the longer one
    // has.
    return RowCount() == other.RowCount() ? -1 : rows;
}

int TReportDataset::ChannelOfField(const QString& field) const { return m_fields.indexOf(field); }

bool TReportDataset::IsNull(int row, int channel) const { return std::isnan(Value(row, channel)); }

// May step one past the last row, which is what makes Eof true and ends a walk; Prior stops at row
// 0.
void TReportDataset::Next()
{
    if (m_cursor < RowCount())
        ++m_cursor;
}

void TReportDataset::Prior()
{
    if (m_cursor > 0)
        --m_cursor;
}

bool TReportDataset::MoveTo(int row)
{
    if (IsEmpty()) {
        m_cursor = -1;
        return false;
    }
    m_cursor = row < 0 ? 0 : (row >= RowCount() ? RowCount() - 1 : row);
    return true;
}

// Reads exactly n digits, or returns -1 at the first other character, so a sign or a space makes
// the number invalid.
static int Digits(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

TDateTime ParseSampleTimeText(const char* s, int len)
{
    if (!s || len < 19 || s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':')
        return 0;
    const int y = Digits(s, 4), mo = Digits(s + 5, 2), d = Digits(s + 8, 2);
    const int h = Digits(s + 11, 2), mi = Digits(s + 14, 2), se = Digits(s + 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || se < 0 || h > 23 || mi > 59 || se > 59)
        return 0;
    int ms = 0;
    if (len > 20 && s[19] == '.') {
        // The first digit counts hundreds of milliseconds: ".5" gives 500 and ".05" gives 50.
        // Digits after the third are ignored.
        int scale = 100;
        for (int i = 20; i < len && i < 23; ++i, scale /= 10) {
            if (s[i] < '0' || s[i] > '9')
                break;
            ms += (s[i] - '0') * scale;
        }
    }
    // Rows of one report share few dates: remember the last one.
    static thread_local int lastY = -1, lastMo = -1, lastD = -1;
    static thread_local double lastDay = 0;
    if (y != lastY || mo != lastMo || d != lastD) {
        lastDay = EncodeDate(y, mo, d);
        lastY = y;
        lastMo = mo;
        lastD = d;
    }
    // Day 0 is also the real date 1899-12-30, so only that date may pass with a zero. The check
    // runs on remembered dates too, so a repeated invalid date is refused each time.
    if (lastDay == 0 && !(y == 1899 && mo == 12 && d == 30))
        return 0;  // invalid date
    const double t = EncodeTime(h, mi, se, ms);
    // Before day 0 the time of day is taken away, as the fraction counts by its size: 06:00 on day
    // -1 is -1.25, not -0.75.
    return lastDay >= 0 ? lastDay + t : lastDay - t;
}

void TReportDataset::Load(TSqlRows& rows, size_t expectedRows)
{
    Clear();
    // id and sample_time by name (first and second column when not named so); every other
    // column is a channel, in select order.
    const int cols = rows.ColumnCount();
    int idCol = rows.ColumnIndex("id");
    int timeCol = rows.ColumnIndex("sample_time");
    if (idCol < 0)
        idCol = 0;
    // Without a sample_time column the time is taken from column 1, or from column 0 when the id
    // already occupies column 1.
    if (timeCol < 0)
        timeCol = idCol == 1 ? 0 : 1;
    std::vector<int> channelCols;
    for (int c = 0; c < cols; ++c) {
        if (c != idCol && c != timeCol) {
            channelCols.push_back(c);
            m_fields << rows.ColumnName(c);
        }
    }
    const size_t channels = channelCols.size();
    m_values.resize(channels);
    m_ids.reserve(expectedRows);
    m_times.reserve(expectedRows);
    for (std::vector<double>& v : m_values)
        v.reserve(expectedRows);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each value is taken through sqlite3_column_value: one call into SQLite per column.
    sqlite3_stmt* st = rows.Handle();
    while (rows.Next()) {
        m_ids.push_back(sqlite3_column_int64(st, idCol));
        sqlite3_value* time = sqlite3_column_value(st, timeCol);
        switch (sqlite3_value_type(time)) {
        case SQLITE_NULL:
            m_times.push_back(0);
            break;
        case SQLITE_TEXT: {
            const char* text = reinterpret_cast<const char*>(sqlite3_value_text(time));
            m_times.push_back(text ? ParseSampleTimeText(text, static_cast<int>(std::strlen(text))) : 0);
            break;
        }
        default:
            m_times.push_back(sqlite3_value_double(time));  // a day number stored as a number
            break;
        }
        for (size_t k = 0; k < channels; ++k) {
            sqlite3_value* v = sqlite3_column_value(st, channelCols[k]);
            // The type is tested first because SQLite converts a null to 0.0, which would look
            // like a measured zero.
            m_values[k].push_back(sqlite3_value_type(v) == SQLITE_NULL ? nan : sqlite3_value_double(v));
        }
    }
    First();
}
