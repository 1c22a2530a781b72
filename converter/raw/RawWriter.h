#pragma once
#include "RawFormat.h"
#include <QByteArray>
#include <vector>

// Builds one raw table file in memory, row by row, and writes it out.
//
//   TRawWriter w({{"id", TRawType::Int64}, {"ch0", TRawType::Float64}});
//   w.SetInt(0, 17); w.SetReal(1, 21.5); w.EndRow();
//   w.SaveTo(dir + "/part0.db_samples");        // or: QByteArray bytes = w.Bytes();
//
// Every cell of a row starts missing; set the ones you have, then EndRow. Setting a cell
// with the wrong type, or a bad column name, throws ERawError (kind Usage).
// One thread at a time; the writer owns its buffer.
class TRawWriter {
public:
    explicit TRawWriter(std::vector<TRawColumn> columns);

    const std::vector<TRawColumn>& Columns() const { return m_columns; }
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    int ColumnIndex(const char* name) const;  // -1 when missing (case-insensitive)

    void SetNull(int col);
    void SetInt(int col, qint64 value);
    void SetReal(int col, double value);       // NaN is stored as a missing cell
    void SetTime(int col, qint64 rawTime);
    void SetDateTime(int col, double dayNumber);  // a TDateTime
    void SetText(int col, const QString& value);
    void SetText(int col, const QByteArray& utf8);
    void SetBlob(int col, const QByteArray& value);
    void EndRow();

    qint64 RowCount() const { return m_rowCount; }
    // The whole file: header and the rows ended so far.
    QByteArray Header() const;
    QByteArray Bytes() const;
    // Writes the file under a temporary name beside it and renames it into place;
    // throws ERawError (kind Io) when that fails.
    void SaveTo(const QString& path) const;

private:
    void Check(int col, TRawType type) const;
    std::vector<TRawColumn> m_columns;
    std::vector<int> m_fixedOffset;   // byte offset of a fixed cell inside the row's fixed part
    int m_bitmapBytes = 0;
    bool m_allFixed = true;
    // The row being built: bitmap + fixed cells, and the variable cells per column.
    QByteArray m_row;
    std::vector<QByteArray> m_var;
    QByteArray m_payload;
    qint64 m_rowCount = 0;
};
