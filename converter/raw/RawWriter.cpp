/*
 * Builds a raw table in memory and writes it out whole. The constructor checks the columns and
 * lays out one reusable row buffer: the missing-cell bitmap, then 8 bytes for each fixed cell.
 * Setters fill that buffer, or a per-column byte array for variable cells, and EndRow appends the
 * row to the payload and resets both. The header is worked out from the current row count and
 * payload size on each call, so Bytes and SaveTo cover the ended rows only, never one still being
 * filled.
 */
#include "RawWriter.h"
#include <QSaveFile>
#include <QtEndian>
#include <cmath>
#include <cstring>

TRawWriter::TRawWriter(std::vector<TRawColumn> columns) : m_columns(std::move(columns))
{
    if (m_columns.empty() || m_columns.size() > size_t(RawFormat::MaxColumns))
        throw ERawError(ERawError::Usage, QString(), QStringLiteral("A raw table needs 1 to %1 columns.").arg(RawFormat::MaxColumns));
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const TRawColumn& c = m_columns[i];
        if (!IsValidRawColumnName(c.Name))
            throw ERawError(ERawError::Usage, QString(), QStringLiteral("Invalid raw column name \"%1\".").arg(QString::fromStdString(c.Name)));
        if (int(c.Type) < int(TRawType::Int64) || int(c.Type) > int(TRawType::Time))
            throw ERawError(ERawError::Usage, QString(), QStringLiteral("Invalid type of raw column \"%1\".").arg(QString::fromStdString(c.Name)));
        // ColumnIndex ignores case and returns the first hit, so of two names such as "ID" and
        // "id" the second could never be found by name.
        for (size_t j = 0; j < i; ++j)
            if (QString::fromStdString(m_columns[j].Name).compare(QString::fromStdString(c.Name), Qt::CaseInsensitive) == 0)
                throw ERawError(ERawError::Usage, QString(), QStringLiteral("Duplicate raw column name \"%1\".").arg(QString::fromStdString(c.Name)));
    }
    // One bit per column, rounded up to whole bytes: 8 columns take 1 byte, 9 take 2.
    m_bitmapBytes = int((m_columns.size() + 7) / 8);
    int offset = m_bitmapBytes;
    // An offset of -1 marks a variable column, and SetNull and EndRow branch on it. Int64, Text,
    // Float64 give the offsets 1, -1 and 9 and a row buffer of 17 bytes.
    m_fixedOffset.assign(m_columns.size(), -1);
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (RawTypeIsFixed(m_columns[i].Type)) {
            m_fixedOffset[i] = offset;
            offset += 8;
        } else {
            m_allFixed = false;
        }
    }
    m_row.fill('\0', offset);
    // Every cell starts missing.
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_row[int(i / 8)] = char(m_row[int(i / 8)] | (1 << (i % 8)));
    m_var.resize(m_columns.size());
}

int TRawWriter::ColumnIndex(const char* name) const
{
    const QString n = QString::fromUtf8(name);
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (QString::fromStdString(m_columns[i].Name).compare(n, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Typed setters call this before they touch m_row or m_var. It has to come first because the
// offset of a variable column is -1, which would point before the row.
void TRawWriter::Check(int col, TRawType type) const
{
    if (col < 0 || col >= ColumnCount())
        throw ERawError(ERawError::Usage, QString(), QStringLiteral("Raw column index %1 out of range.").arg(col));
    if (m_columns[size_t(col)].Type != type)
        throw ERawError(ERawError::Usage, QString(),
                        QStringLiteral("Raw column \"%1\" is %2, not %3.")
                            .arg(QString::fromStdString(m_columns[size_t(col)].Name), QLatin1String(RawTypeName(m_columns[size_t(col)].Type)),
                                 QLatin1String(RawTypeName(type))));
}

// A set bit means missing. Column 10 is bit 2 of byte 1.
static inline void SetBit(QByteArray& row, int col, bool missing)
{
    char& b = row[col / 8];
    if (missing)
        b = char(b | (1 << (col % 8)));
    else
        b = char(b & ~(1 << (col % 8)));
}

void TRawWriter::SetNull(int col)
{
    if (col < 0 || col >= ColumnCount())
        throw ERawError(ERawError::Usage, QString(), QStringLiteral("Raw column index %1 out of range.").arg(col));
    SetBit(m_row, col, true);
    // The old value is wiped as well as flagged, so a cell set and then nulled in the same row
    // leaves no stale bytes in the payload.
    if (m_fixedOffset[size_t(col)] >= 0)
        std::memset(m_row.data() + m_fixedOffset[size_t(col)], 0, 8);
    else
        m_var[size_t(col)].clear();
}

void TRawWriter::SetInt(int col, qint64 value)
{
    Check(col, TRawType::Int64);
    qToLittleEndian<qint64>(value, m_row.data() + m_fixedOffset[size_t(col)]);
    SetBit(m_row, col, false);
}

void TRawWriter::SetReal(int col, double value)
{
    Check(col, TRawType::Float64);
    if (std::isnan(value)) {
        SetNull(col);
        return;
    }
    quint64 bits;
    // Copies the bit pattern into an integer, so the byte order conversion works on whole bits and
    // not on a number.
    std::memcpy(&bits, &value, 8);
    qToLittleEndian<quint64>(bits, m_row.data() + m_fixedOffset[size_t(col)]);
    SetBit(m_row, col, false);
}

void TRawWriter::SetTime(int col, qint64 rawTime)
{
    Check(col, TRawType::Time);
    qToLittleEndian<qint64>(rawTime, m_row.data() + m_fixedOffset[size_t(col)]);
    SetBit(m_row, col, false);
}

void TRawWriter::SetDateTime(int col, double dayNumber)
{
    SetTime(col, RawTimeFromDateTime(dayNumber));
}

void TRawWriter::SetText(int col, const QString& value)
{
    SetText(col, value.toUtf8());
}

// An empty text is stored as a present cell of length 0; only the bitmap bit tells it from a
// missing one.
void TRawWriter::SetText(int col, const QByteArray& utf8)
{
    Check(col, TRawType::Text);
    m_var[size_t(col)] = utf8;
    SetBit(m_row, col, false);
}

void TRawWriter::SetBlob(int col, const QByteArray& value)
{
    Check(col, TRawType::Blob);
    m_var[size_t(col)] = value;
    SetBit(m_row, col, false);
}

void TRawWriter::EndRow()
{
    // Offsets rise in column order, so without variable columns the row buffer already has the
    // file's layout and is copied in one piece.
    if (m_allFixed) {
        m_payload.append(m_row);
    } else {
        // Bitmap, then the cells in column order.
        m_payload.append(m_row.constData(), m_bitmapBytes);
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (m_fixedOffset[i] >= 0) {
                m_payload.append(m_row.constData() + m_fixedOffset[i], 8);
            } else {
                // A missing variable cell still writes its length, 0, because its array is empty.
                // Each column thus keeps its place in the row.
                const QByteArray& v = m_var[i];
                char len[4];
                qToLittleEndian<quint32>(quint32(v.size()), len);
                m_payload.append(len, 4);
                m_payload.append(v);
            }
        }
    }
    ++m_rowCount;
    // Next row starts with every cell missing.
    std::memset(m_row.data(), 0, size_t(m_row.size()));
    for (size_t i = 0; i < m_columns.size(); ++i) {
        m_row[int(i / 8)] = char(m_row[int(i / 8)] | (1 << (i % 8)));
        m_var[i].clear();
    }
}

QByteArray TRawWriter::Header() const
{
    // The column table is built first because the header size at offset 8 includes it. Each entry
    // is a type byte, a name length byte and the name.
    QByteArray table;
    for (const TRawColumn& c : m_columns) {
        table.append(char(c.Type));
        table.append(char(c.Name.size()));
        table.append(c.Name.data(), int(c.Name.size()));
    }
    QByteArray h(RawFormat::FixedHeaderSize, '\0');
    char* p = h.data();
    std::memcpy(p, RawFormat::Magic, 4);
    qToLittleEndian<quint16>(RawFormat::CurrentVersion, p + 4);
    qToLittleEndian<quint16>(0, p + 6);  // flags
    qToLittleEndian<quint32>(quint32(RawFormat::FixedHeaderSize + table.size()), p + 8);
    qToLittleEndian<quint16>(quint16(m_columns.size()), p + 12);
    qToLittleEndian<quint16>(0, p + 14);
    qToLittleEndian<qint64>(m_rowCount, p + 16);
    qToLittleEndian<qint64>(m_payload.size(), p + 24);
    return h + table;
}

QByteArray TRawWriter::Bytes() const
{
    return Header() + m_payload;
}

void TRawWriter::SaveTo(const QString& path) const
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw ERawError(ERawError::Io, path, QStringLiteral("Cannot create raw file \"%1\": %2").arg(path, f.errorString()));
    const QByteArray h = Header();
    // The order matters: commit runs only after both writes took every byte. On a short write the
    // QSaveFile is dropped uncommitted, and a file already at the path keeps its content.
    if (f.write(h) != h.size() || f.write(m_payload) != m_payload.size() || !f.commit())
        throw ERawError(ERawError::Io, path, QStringLiteral("Cannot write raw file \"%1\": %2").arg(path, f.errorString()));
}
