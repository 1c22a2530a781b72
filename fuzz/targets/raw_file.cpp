// The raw table file reader: a device answer or an exported file, read row by row.
// Promises: only ERawError of a file condition (never Usage, never another exception); a file
// read to its end holds exactly its announced rows and bytes, and writing its rows again gives
// a file that reads back to the same cells; LastInt agrees with the last row.
// Fuzzed with coverage: converter/raw/RawReader.cpp converter/raw/RawWriter.cpp converter/raw/RawFormat.cpp
#include "FuzzCheck.h"
#include "RawReader.h"
#include "RawWriter.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <variant>

namespace {

using TCell = std::variant<std::monostate, qint64, quint64, QByteArray>;  // null, int/time, real bits, bytes
using TRow = std::vector<TCell>;

QString g_dir;

QString Folder()
{
    if (g_dir.isEmpty()) {
        // Memory-backed where the system has it: the target writes a file per input.
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        static QTemporaryDir dir(base + QStringLiteral("/corvane-fuzz-XXXXXX"));
        FUZZ_CHECK(dir.isValid());
        g_dir = dir.path();
    }
    return g_dir;
}

void Save(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(bytes) == bytes.size());
}

// Reads every row; throws what the reader throws.
std::vector<TRow> ReadAll(TRawReader& r)
{
    std::vector<TRow> rows;
    while (r.Next()) {
        TRow row;
        for (int c = 0; c < r.ColumnCount(); ++c) {
            const TRawType type = r.Columns()[size_t(c)].Type;
            if (r.IsNull(c)) {
                row.emplace_back();
                continue;
            }
            switch (type) {
            case TRawType::Int64: row.emplace_back(r.Int(c)); break;
            case TRawType::Time: row.emplace_back(r.Time(c)); break;
            case TRawType::Float64: {
                const double v = r.Real(c);
                quint64 bits;
                std::memcpy(&bits, &v, 8);
                row.emplace_back(bits);
                break;
            }
            case TRawType::Text:
                FUZZ_CHECK(r.Text(c).size() <= r.Bytes(c).size());
                row.emplace_back(r.Bytes(c));
                break;
            case TRawType::Blob: row.emplace_back(r.Bytes(c)); break;
            }
        }
        FUZZ_CHECK(r.BytesRead() <= r.FileSize());
        rows.push_back(std::move(row));
    }
    return rows;
}

QByteArray Rewrite(const std::vector<TRawColumn>& columns, const std::vector<TRow>& rows)
{
    TRawWriter w(columns);
    for (const TRow& row : rows) {
        for (int c = 0; c < int(row.size()); ++c) {
            const TCell& cell = row[size_t(c)];
            if (std::holds_alternative<std::monostate>(cell))
                continue;
            switch (columns[size_t(c)].Type) {
            case TRawType::Int64: w.SetInt(c, std::get<qint64>(cell)); break;
            case TRawType::Time: w.SetTime(c, std::get<qint64>(cell)); break;
            case TRawType::Float64: {
                double v;
                const quint64 bits = std::get<quint64>(cell);
                std::memcpy(&v, &bits, 8);
                w.SetReal(c, v);
                break;
            }
            case TRawType::Text: w.SetText(c, std::get<QByteArray>(cell)); break;
            case TRawType::Blob: w.SetBlob(c, std::get<QByteArray>(cell)); break;
            }
        }
        w.EndRow();
    }
    return w.Bytes();
}

// NaN is stored as a missing cell, so a NaN read back may come back as null.
bool SameCell(const TCell& a, const TCell& b)
{
    if (a == b)
        return true;
    if (const quint64* bits = std::get_if<quint64>(&a)) {
        double v;
        std::memcpy(&v, bits, 8);
        return v != v && std::holds_alternative<std::monostate>(b);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = Folder() + QStringLiteral("/part0.db_samples");
    Save(path, FuzzBytes(data, size));

    std::vector<TRawColumn> columns;
    std::vector<TRow> rows;
    qint64 lastId = 0;
    bool whole = false;
    try {
        TRawReader r(path);
        FUZZ_CHECK(r.ColumnCount() >= 1);
        rows = ReadAll(r);
        FUZZ_CHECK(qint64(rows.size()) == r.RowCount());
        FUZZ_CHECK(r.BytesRead() == r.FileSize());
        columns = r.Columns();
        whole = true;
    } catch (const ERawError& e) {
        FUZZ_CHECK(e.ErrorKind() != ERawError::Usage && e.ErrorKind() != ERawError::Io);
        FUZZ_CHECK(e.ErrorKind() != ERawError::Missing);
        FUZZ_CHECK(e.ErrorKind() != ERawError::Empty || size == 0);
    }

    // The last row's first integer column, the way a download finds where to go on.
    int idCol = -1;
    for (size_t c = 0; c < columns.size() && idCol < 0; ++c)
        if (columns[c].Type == TRawType::Int64)
            idCol = int(c);
    try {
        const char* name = idCol >= 0 ? columns[size_t(idCol)].Name.c_str() : "id";
        const bool found = TRawReader::LastInt(path, name, &lastId);
        if (whole && idCol >= 0) {
            const TCell& cell = rows.empty() ? TCell() : rows.back()[size_t(idCol)];
            FUZZ_CHECK(found == std::holds_alternative<qint64>(cell));
            FUZZ_CHECK(!found || lastId == std::get<qint64>(cell));
        }
    } catch (const ERawError& e) {
        FUZZ_CHECK(e.ErrorKind() != ERawError::Usage && e.ErrorKind() != ERawError::Io);
        FUZZ_CHECK(!whole || idCol < 0);
    }

    if (whole) {
        const QString again = Folder() + QStringLiteral("/part1.db_samples");
        Save(again, Rewrite(columns, rows));
        TRawReader r(again);
        FUZZ_CHECK(r.Columns().size() == columns.size());
        for (size_t c = 0; c < columns.size(); ++c)
            FUZZ_CHECK(r.Columns()[c].Name == columns[c].Name && r.Columns()[c].Type == columns[c].Type);
        const std::vector<TRow> back = ReadAll(r);
        FUZZ_CHECK(back.size() == rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            for (size_t c = 0; c < columns.size(); ++c)
                FUZZ_CHECK(SameCell(rows[i][c], back[i][c]));
    }
    return 0;
}
