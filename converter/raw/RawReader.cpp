/*
 * Reads a raw table file row by row and refuses one whose header, lengths and data disagree. The
 * constructor checks the header against the file size, so the row loop can rely on the counts and
 * column types. Each Next() brings one whole row into a shared buffer through Need() and notes
 * where every cell starts; the accessors then read through those pointers, which hold only until
 * the following Next(). Failures are thrown as ERawError. LastInt uses the same steps to fetch one
 * value of the last row.
 */
#include "RawReader.h"
#include <QFileInfo>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
constexpr size_t BlockSize = 1 << 20;  // bytes read from the file at a time
}

// The order of the checks decides which error the caller sees: missing, not openable, empty, then
// whatever is wrong in the header. Since each failure throws, no half-initialized reader can
// exist.
TRawReader::TRawReader(const QString& path) : m_path(path), m_file(path)
{
    const QFileInfo fi(path);
    if (!fi.exists())
        Fail(ERawError::Missing, QStringLiteral("Raw file \"%1\" does not exist.").arg(path));
    if (!m_file.open(QIODevice::ReadOnly))
        Fail(ERawError::Io, QStringLiteral("Cannot open raw file \"%1\": %2").arg(path, m_file.errorString()));
    m_fileSize = m_file.size();
    if (m_fileSize == 0)
        Fail(ERawError::Empty, QStringLiteral("Raw file \"%1\" is empty.").arg(path));
    ReadHeader();
}

void TRawReader::Fail(ERawError::Kind kind, const QString& message) const
{
    throw ERawError(kind, m_path, message);
}

// Case is ignored, as SQLite does for column names. ReadHeader also uses this to refuse
// duplicates, so "ID" and "id" cannot both stand in one file.
int TRawReader::ColumnIndex(const char* name) const
{
    const QString n = QString::fromUtf8(name);
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (QString::fromStdString(m_columns[i].Name).compare(n, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void TRawReader::ReadHeader()
{
    const QString& p = m_path;
    char fixed[RawFormat::FixedHeaderSize];
    const qint64 got = m_file.read(fixed, sizeof fixed);
    if (got < 0)
        Fail(ERawError::Io, QStringLiteral("Cannot read raw file \"%1\": %2").arg(p, m_file.errorString()));
    // A file too short for the magic, or with another one, is not a raw file at all.
    if (got < 4 || std::memcmp(fixed, RawFormat::Magic, 4) != 0)
        Fail(ERawError::Corrupt, QStringLiteral("\"%1\" is not a raw data file (bad signature).").arg(p));
    if (got < RawFormat::FixedHeaderSize)
        Fail(ERawError::Truncated, QStringLiteral("Raw file \"%1\" is truncated: %2 bytes, the header alone takes %3.")
                                       .arg(p).arg(m_fileSize).arg(RawFormat::FixedHeaderSize));
    // qFromLittleEndian reads from any alignment and gives the same values on any host byte order,
    // so the fields are taken by offset rather than through a struct.
    m_version = qFromLittleEndian<quint16>(fixed + 4);
    if (m_version < 1 || m_version > RawFormat::CurrentVersion)
        Fail(ERawError::Version, QStringLiteral("Raw file \"%1\" has format version %2; this program reads version %3.")
                                     .arg(p).arg(m_version).arg(RawFormat::CurrentVersion));
    const quint16 flags = qFromLittleEndian<quint16>(fixed + 6);
    m_headerSize = qFromLittleEndian<quint32>(fixed + 8);
    const int columnCount = qFromLittleEndian<quint16>(fixed + 12);
    m_rowCount = qFromLittleEndian<qint64>(fixed + 16);
    m_payloadSize = qFromLittleEndian<qint64>(fixed + 24);
    // A column entry is a type byte, a length byte and a name of 1 to 64 characters, so 3 to 66
    // bytes. Two columns therefore need a header of 38 to 164 bytes. This also bounds the size of
    // the table read below.
    if (flags != 0 || columnCount < 1 || columnCount > RawFormat::MaxColumns || m_rowCount < 0 || m_payloadSize < 0
        || m_headerSize < RawFormat::FixedHeaderSize + 3 * columnCount || m_headerSize > RawFormat::FixedHeaderSize + 66 * columnCount)
        Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: invalid header.").arg(p));
    if (m_headerSize > m_fileSize)
        Fail(ERawError::Truncated, QStringLiteral("Raw file \"%1\" is truncated inside its header (%2 of %3 bytes).")
                                       .arg(p).arg(m_fileSize).arg(m_headerSize));
    // Column table.
    QByteArray table = m_file.read(m_headerSize - RawFormat::FixedHeaderSize);
    if (table.size() != m_headerSize - RawFormat::FixedHeaderSize)
        Fail(ERawError::Io, QStringLiteral("Cannot read raw file \"%1\": %2").arg(p, m_file.errorString()));
    int pos = 0;
    for (int i = 0; i < columnCount; ++i) {
        if (pos + 2 > table.size())
            Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: column table too short.").arg(p));
        // Plain char may be signed; without quint8 a length byte above 127 would turn negative and
        // slip past the bounds check.
        const int type = quint8(table[pos]);
        const int len = quint8(table[pos + 1]);
        pos += 2;
        if (pos + len > table.size())
            Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: column table too short.").arg(p));
        TRawColumn c;
        c.Name.assign(table.constData() + pos, size_t(len));
        pos += len;
        if (type < int(TRawType::Int64) || type > int(TRawType::Time))
            Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: column %2 has unknown type %3.").arg(p).arg(i).arg(type));
        c.Type = TRawType(type);
        if (!IsValidRawColumnName(c.Name))
            Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: column %2 has an invalid name.").arg(p).arg(i));
        // The column is not in m_columns yet, so a match is always an earlier one.
        if (ColumnIndex(c.Name.c_str()) >= 0)
            Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: column \"%2\" appears twice.").arg(p, QString::fromStdString(c.Name)));
        m_columns.push_back(std::move(c));
    }
    if (pos != table.size())
        Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: column table length does not match.").arg(p));

    // One bit per column, rounded up to whole bytes: 8 columns take 1 byte, 9 take 2.
    m_bitmapBytes = (columnCount + 7) / 8;
    bool allFixed = true;
    for (const TRawColumn& c : m_columns)
        allFixed = allFixed && RawTypeIsFixed(c.Type);
    // The smallest possible row: a Text or Blob cell counts only its 4-byte length, as if it were
    // empty.
    qint64 minRowSize = m_bitmapBytes;
    for (const TRawColumn& c : m_columns)
        minRowSize += RawTypeIsFixed(c.Type) ? 8 : 4;
    // Next() and LastInt take a nonzero m_fixedRowSize as leave to compute positions without
    // looking at the data, so one Text or Blob column must keep it from being set.
    if (allFixed)
        m_fixedRowSize = int(minRowSize);

    // The file must hold exactly the header and the payload it announces (compared without
    // adding, so a payload length near the largest number cannot wrap round).
    if (m_payloadSize > m_fileSize - m_headerSize)
        Fail(ERawError::Truncated, QStringLiteral("Raw file \"%1\" is truncated: %2 bytes of data announced, %3 there.")
                                       .arg(p).arg(m_payloadSize).arg(m_fileSize - m_headerSize));
    const qint64 expected = m_headerSize + m_payloadSize;
    if (m_fileSize < expected)
        Fail(ERawError::Truncated, QStringLiteral("Raw file \"%1\" is truncated: %2 bytes instead of %3.").arg(p).arg(m_fileSize).arg(expected));
    if (m_fileSize > expected)
        Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: %2 bytes after the end of its data.").arg(p).arg(m_fileSize - expected));
    if (m_rowCount == 0 && m_payloadSize != 0)
        Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: %2 bytes of data but no rows.").arg(p).arg(m_payloadSize));
    // Dividing avoids the overflow that a huge row count could cause in a product. With rows of at
    // least 17 bytes, 3 rows in 50 bytes fail, as 50 / 3 = 16. Passing this check also keeps the
    // multiplication in the next one within range.
    if (m_rowCount > 0 && m_payloadSize / m_rowCount < minRowSize)
        Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: %2 rows cannot fit in %3 bytes.").arg(p).arg(m_rowCount).arg(m_payloadSize));
    if (allFixed && m_payloadSize != m_rowCount * minRowSize)
        Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: %2 rows of %3 bytes do not make %4 bytes.")
                                     .arg(p).arg(m_rowCount).arg(minRowSize).arg(m_payloadSize));

    m_cell.assign(m_columns.size(), nullptr);
    m_varLen.assign(m_columns.size(), 0);
    m_buf.resize(BlockSize);
}

// Makes n bytes from the current row start (m_bufPos) available in the buffer.
const char* TRawReader::Need(qint64 n)
{
    // The bound is checked before the buffer grows, so a damaged length cannot demand more memory
    // than the announced data justifies. Nothing is consumed here: m_bufPos moves on only in
    // Next(), which may therefore ask repeatedly for a longer stretch of the same row. Each call
    // may move the buffer, so earlier pointers are void after it.
    if (m_payloadDone + n > m_payloadSize)
        Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: row %2 runs past the end of the data.").arg(m_path).arg(m_rowsRead + 1));
    if (qint64(m_bufEnd - m_bufPos) < n) {
        // Move the unread tail to the front, grow for long rows, and fill up from the file.
        const size_t tail = m_bufEnd - m_bufPos;
        if (tail && m_bufPos)
            std::memmove(m_buf.data(), m_buf.data() + m_bufPos, tail);
        m_bufPos = 0;
        m_bufEnd = tail;
        // The extra block leaves room to read ahead beyond a long row. Resizing keeps the tail
        // that was just moved to the front.
        if (size_t(n) > m_buf.size())
            m_buf.resize(size_t(n) + BlockSize);
        // The tail has left the file but is not yet counted in m_payloadDone, so it is subtracted
        // too. With 100 bytes of payload, 60 done and a tail of 10, 30 are still to be read.
        const qint64 left = m_payloadSize - m_payloadDone - qint64(tail);
        const qint64 want = std::min<qint64>(qint64(m_buf.size() - m_bufEnd), left);
        qint64 got = 0;
        // A read may deliver less than asked for, so it is repeated. Zero bytes here means the
        // file has become shorter since its size was checked.
        while (got < want) {
            const qint64 r = m_file.read(m_buf.data() + m_bufEnd + got, want - got);
            if (r < 0)
                Fail(ERawError::Io, QStringLiteral("Cannot read raw file \"%1\": %2").arg(m_path, m_file.errorString()));
            if (r == 0)
                Fail(ERawError::Truncated, QStringLiteral("Raw file \"%1\" ended while it was read.").arg(m_path));
            got += r;
        }
        m_bufEnd += size_t(got);
        if (qint64(m_bufEnd - m_bufPos) < n)
            Fail(ERawError::Truncated, QStringLiteral("Raw file \"%1\" ended while it was read.").arg(m_path));
    }
    return m_buf.data() + m_bufPos;
}

bool TRawReader::Next()
{
    // Clearing the bitmap marks that there is no current row, so the accessors throw after the end
    // instead of repeating the last row.
    if (m_rowsRead >= m_rowCount) {
        m_bitmap = nullptr;
        return false;
    }
    qint64 rowLen;
    if (m_fixedRowSize) {
        rowLen = m_fixedRowSize;
        const char* row = Need(rowLen);
        // Missing cells keep their 8 bytes, so positions are the same in each row: with a 1-byte
        // bitmap the cells start at 1, 9, 17 and so on.
        size_t off = size_t(m_bitmapBytes);
        for (size_t i = 0; i < m_columns.size(); ++i, off += 8)
            m_cell[i] = row + off;
    } else {
        // Walk the row by offsets first: Need() may move the buffer.
        static thread_local std::vector<qint64> offs;
        // Scratch space kept per thread to spare an allocation for each row; it is refilled for
        // each row and carries nothing over.
        offs.resize(m_columns.size());
        qint64 off = m_bitmapBytes;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (RawTypeIsFixed(m_columns[i].Type)) {
                offs[i] = off;
                off += 8;
            } else {
                // The length has to be in the buffer before the cell's extent is known. With a
                // 1-byte bitmap and a first cell of 5 text bytes, the length is at 1, the data at
                // 5 and the next cell at 10.
                const char* row = Need(off + 4);
                const quint32 len = qFromLittleEndian<quint32>(row + off);
                // Lengths are kept as int, so a larger one would turn negative in the cast below.
                if (qint64(len) > std::numeric_limits<int>::max() - 16)
                    Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: row %2 has a cell of %3 bytes.").arg(m_path).arg(m_rowsRead + 1).arg(len));
                m_varLen[i] = int(len);
                offs[i] = off + 4;
                off += 4 + qint64(len);
            }
        }
        rowLen = off;
        // Cell pointers are taken only after this last call, because the buffer does not move
        // again until the next row.
        const char* row = Need(rowLen);
        for (size_t i = 0; i < m_columns.size(); ++i)
            m_cell[i] = row + offs[i];
    }
    const char* row = m_buf.data() + m_bufPos;
    m_bitmap = reinterpret_cast<const unsigned char*>(row);
    // Bits past the last column must be clear; set ones mean a damaged bitmap.
    const int spare = m_bitmapBytes * 8 - int(m_columns.size());
    // With 10 columns the bitmap has 16 bits, 6 of them spare, so the last byte shifted right by 2
    // must be 0. With 8 columns nothing is spare and the test is skipped.
    if (spare && (m_bitmap[m_bitmapBytes - 1] >> (8 - spare)) != 0)
        Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: row %2 has an invalid bitmap.").arg(m_path).arg(m_rowsRead + 1));
    // The row is consumed only now; its bytes stay in place, so the cell pointers remain good
    // until Next() is called again.
    m_bufPos += size_t(rowLen);
    m_payloadDone += rowLen;
    ++m_rowsRead;
    // This matters for rows of varying size, whose total is known only once the last one has been
    // walked; for fixed rows the header check has already settled it.
    if (m_rowsRead == m_rowCount && m_payloadDone != m_payloadSize)
        Fail(ERawError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: %2 bytes left after the last row.").arg(m_path).arg(m_payloadSize - m_payloadDone));
    return true;
}

// Checks that there is a current row, that the column exists and that its type fits. Text may be
// read as Blob because both are stored as a length and bytes, but not the reverse. A missing cell
// is not refused here.
const char* TRawReader::Cell(int col, TRawType type) const
{
    if (!m_bitmap || col < 0 || col >= ColumnCount())
        throw ERawError(ERawError::Usage, m_path, QStringLiteral("No raw cell %1 to read in \"%2\".").arg(col).arg(m_path));
    const TRawType t = m_columns[size_t(col)].Type;
    const bool ok = t == type || (type == TRawType::Blob && t == TRawType::Text);
    if (!ok)
        throw ERawError(ERawError::Usage, m_path,
                        QStringLiteral("Raw column \"%1\" of \"%2\" is %3, not %4.")
                            .arg(QString::fromStdString(m_columns[size_t(col)].Name), m_path, QLatin1String(RawTypeName(t)), QLatin1String(RawTypeName(type))));
    return m_cell[size_t(col)];
}

bool TRawReader::IsNull(int col) const
{
    if (!m_bitmap || col < 0 || col >= ColumnCount())
        throw ERawError(ERawError::Usage, m_path, QStringLiteral("No raw cell %1 to read in \"%2\".").arg(col).arg(m_path));
    // A set bit means the cell is missing; column 10 is bit 2 of byte 1.
    return (m_bitmap[col / 8] >> (col % 8)) & 1;
}

qint64 TRawReader::Int(int col) const
{
    // For a missing cell this gives whatever its 8 bytes hold, so ask IsNull first where the
    // difference matters; the same goes for Time.
    return qFromLittleEndian<qint64>(Cell(col, TRawType::Int64));
}

double TRawReader::Real(int col) const
{
    const char* c = Cell(col, TRawType::Float64);
    // NaN stands for a missing cell, so a caller that needs to tell it from a stored NaN has to
    // ask IsNull.
    if (IsNull(col))
        return std::numeric_limits<double>::quiet_NaN();
    const quint64 bits = qFromLittleEndian<quint64>(c);
    double v;
    // Copying the bits turns the integer into a double without breaking the aliasing rules.
    std::memcpy(&v, &bits, 8);
    return v;
}

qint64 TRawReader::Time(int col) const
{
    return qFromLittleEndian<qint64>(Cell(col, TRawType::Time));
}

const char* TRawReader::Data(int col, int* length) const
{
    // Asking for Blob admits both Blob and Text columns. The pointer leads into the row buffer and
    // has no terminator, so the length must be used, and the bytes copied if they are to outlast
    // the row.
    const char* c = Cell(col, TRawType::Blob);
    *length = m_varLen[size_t(col)];
    return c;
}

QByteArray TRawReader::Bytes(int col) const
{
    int len = 0;
    const char* d = Data(col, &len);
    // Makes a copy, so the result outlives the next Next().
    return QByteArray(d, len);
}

QString TRawReader::Text(int col) const
{
    int len = 0;
    const char* d = Data(col, &len);
    return QString::fromUtf8(d, len);
}

bool TRawReader::LastInt(const QString& path, const char* column, qint64* value)
{
    // Opening the reader runs the full header check, so a damaged header throws here. False is
    // left for a file without rows or a last row whose cell is missing.
    TRawReader r(path);
    const int col = r.ColumnIndex(column);
    if (col < 0 || r.m_columns[size_t(col)].Type != TRawType::Int64)
        throw ERawError(ERawError::Corrupt, path, QStringLiteral("Raw file \"%1\" has no integer column \"%2\".").arg(path, QLatin1String(column)));
    if (r.m_rowCount == 0)
        return false;
    if (r.m_fixedRowSize) {
        // Jump straight to the last row.
        const qint64 skip = (r.m_rowCount - 1) * r.m_fixedRowSize;
        if (!r.m_file.seek(r.m_headerSize + skip))
            r.Fail(ERawError::Io, QStringLiteral("Cannot read raw file \"%1\": %2").arg(path, r.m_file.errorString()));
        // The counters must match the new file position, or the bounds in Need() and the end check
        // in Next() would fail. The buffer is still empty, so reading starts at the seek position.
        // For 3 rows of 17 bytes, skip is 34.
        r.m_payloadDone = skip;
        r.m_rowsRead = r.m_rowCount - 1;
    }
    // After a jump this runs once; with Text or Blob columns it walks all rows, since only reading
    // a row tells where the next begins.
    while (r.m_rowsRead < r.m_rowCount)
        r.Next();
    if (r.IsNull(col))
        return false;
    *value = r.Int(col);
    return true;
}
