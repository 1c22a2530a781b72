#pragma once
#include "RawFormat.h"
#include <QByteArray>
#include <QFile>
#include <vector>

// Reads one raw table file row by row, checking every length against the file: a
// truncated or damaged file raises ERawError with a text naming the file and the fault,
// never reads past its buffer. The header is read and checked by the constructor
// (a file of 0 bytes raises kind Empty, a missing one kind Missing).
//
//   TRawReader r(path);
//   int id = r.ColumnIndex("id");
//   while (r.Next()) use(r.Int(id));
//
// Cell accessors are valid after Next() returned true and until the next call. Asking a
// cell with another type than its column's is a programming error (checked, throws Usage).
// One thread at a time; the reader owns its file handle and buffer.
class TRawReader {
public:
    explicit TRawReader(const QString& path);

    const QString& Path() const { return m_path; }
    int Version() const { return m_version; }
    const std::vector<TRawColumn>& Columns() const { return m_columns; }
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    int ColumnIndex(const char* name) const;  // -1 when missing (case-insensitive)
    qint64 RowCount() const { return m_rowCount; }
    qint64 FileSize() const { return m_fileSize; }
    qint64 RowsRead() const { return m_rowsRead; }
    qint64 BytesRead() const { return m_headerSize + m_payloadDone; }  // for progress
    // Size of every row when the file has no Text/Blob column, else 0.
    int FixedRowSize() const { return m_fixedRowSize; }

    bool Next();

    bool IsNull(int col) const;
    qint64 Int(int col) const;
    double Real(int col) const;  // NaN for a missing cell
    qint64 Time(int col) const;
    QByteArray Bytes(int col) const;  // Text or Blob
    QString Text(int col) const;
    // Text or Blob without a copy: pointer into the reader's buffer and its length.
    const char* Data(int col, int* length) const;

    // Reads the value of an Int64 column in the file's last row, reading only the header and
    // that row when the rows have a fixed size. False (and *value untouched) when the file has
    // no row or the cell is missing; throws ERawError when the file is damaged or has no such
    // Int64 column.
    static bool LastInt(const QString& path, const char* column, qint64* value);

private:
    [[noreturn]] void Fail(ERawError::Kind kind, const QString& message) const;
    void ReadHeader();
    const char* Need(qint64 n);  // n more payload bytes in the buffer, or a Corrupt/Truncated error
    const char* Cell(int col, TRawType type) const;

    QString m_path;
    QFile m_file;
    qint64 m_fileSize = 0;
    int m_version = 0;
    qint64 m_headerSize = 0;
    qint64 m_rowCount = 0;
    qint64 m_payloadSize = 0;
    std::vector<TRawColumn> m_columns;
    int m_bitmapBytes = 0;
    int m_fixedRowSize = 0;

    std::vector<char> m_buf;
    size_t m_bufPos = 0;   // first unread byte
    size_t m_bufEnd = 0;   // end of valid bytes
    qint64 m_payloadDone = 0;  // payload bytes handed out as rows
    qint64 m_rowsRead = 0;
    // The current row: bitmap pointer and one pointer per cell (for Text/Blob: the bytes,
    // with their length in m_varLen).
    const unsigned char* m_bitmap = nullptr;
    std::vector<const char*> m_cell;
    std::vector<int> m_varLen;
};
