#pragma once
#include "core/DateTimeU.h"
#include <QString>
#include <QStringList>
#include <vector>

class TSqlRows;

// The rows of the report being shown, read once from the final select of the sample queries
// (columns id, sample_time, ch0 .. chN-1) and held in memory column by column. The report
// grid's model, the chart, the CSV export, the printout and references all read this one
// object; nobody keeps a copy of it.
//
// A null channel value is stored as NaN (SQLite itself never stores NaN: it turns it into
// null), a null or unreadable sample_time as 0.
//
// The cursor (RecNo, First, Next, ...) serves consumers that walk the rows in order; the
// row accessors do not move it. Main thread only (it belongs to the data module).
class TReportDataset {
public:
    void Clear();
    // Replaces the contents with every row of the select (stepped from its start): the
    // columns "id" and "sample_time", every other column a channel in select order.
    // expectedRows: room made beforehand (a hint; any count of rows is read).
    void Load(TSqlRows& rows, size_t expectedRows = 0);
    // Filling row by row: Begin empties the dataset and names its channels ch0..ch<N-1>
    // (room for expectedRows rows); AppendRow adds a row with ChannelCount() values, NaN for
    // null.
    void Begin(int channelCount, size_t expectedRows);
    void AppendRow(qint64 id, TDateTime time, const double* values);
    // Exchanges the contents (and cursors) of two datasets.
    void Swap(TReportDataset& other) noexcept;
    // The first row where the two differ in id, time or any value, bit for bit (a row past the
    // shorter one when only the counts differ; 0 when the channels differ); -1 when identical.
    int FirstDifferentRow(const TReportDataset& other) const;

    int RowCount() const { return static_cast<int>(m_ids.size()); }
    int ChannelCount() const { return static_cast<int>(m_values.size()); }
    bool IsEmpty() const { return m_ids.empty(); }
    // "ch0", "ch1", ... as the select named them.
    const QStringList& ChannelFields() const { return m_fields; }
    // Channel index of a field name "ch<k>", -1 when it is not one of this dataset's.
    int ChannelOfField(const QString& field) const;

    qint64 Id(int row) const { return m_ids[static_cast<size_t>(row)]; }
    TDateTime Time(int row) const { return m_times[static_cast<size_t>(row)]; }
    bool IsNull(int row, int channel) const;
    double Value(int row, int channel) const { return m_values[static_cast<size_t>(channel)][static_cast<size_t>(row)]; }
    // The values of one channel, RowCount() long, NaN for null (for the chart).
    const std::vector<double>& ChannelValues(int channel) const { return m_values[static_cast<size_t>(channel)]; }
    const std::vector<TDateTime>& Times() const { return m_times; }

    // Cursor. RecNo is 0-based, -1 when there is no row.
    int RecNo() const { return m_cursor; }
    bool Eof() const { return m_cursor < 0 || m_cursor >= RowCount(); }
    void First() { m_cursor = IsEmpty() ? -1 : 0; }
    void Last() { m_cursor = RowCount() - 1; }
    void Next();
    void Prior();
    // Moves to a row (clamped); returns false when the dataset is empty.
    bool MoveTo(int row);
    qint64 CurId() const { return Id(m_cursor); }
    TDateTime CurTime() const { return Time(m_cursor); }
    bool CurIsNull(int channel) const { return IsNull(m_cursor, channel); }
    double CurValue(int channel) const { return Value(m_cursor, channel); }

private:
    std::vector<qint64> m_ids;
    std::vector<TDateTime> m_times;
    std::vector<std::vector<double>> m_values;  // [channel][row]
    QStringList m_fields;
    int m_cursor = -1;
};

// Day number of a database time text "yyyy-mm-dd hh:nn:ss[.z[z[z]]]"; 0 when the text is
// not one. Any thread.
TDateTime ParseSampleTimeText(const char* text, int length);
