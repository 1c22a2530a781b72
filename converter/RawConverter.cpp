/*
 * Turns the raw files of one device, log or part database into a finished SQLite file. Convert
 * resets the shared state and runs Run, which opens and checks the raw files, fills a temporary
 * database in one transaction and renames it to its final name. Inner steps fail by throwing, and
 * Convert alone turns the exceptions into a code and text. The stop flag, progress and last error
 * are members that can be read while a conversion runs: the first two are atomics, the error sits
 * behind a lock.
 */
#include "RawConverter.h"
#include "RawReader.h"
#include "storage/LogDbSchema.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <sqlite3.h>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// A failure inside a conversion: code and text for LastError.
struct EConvert {
    int Code;
    QString Text;
};

// Leaves the conversion from any depth. EConvert is no std::exception, so it needs its own catch
// clause in Convert, and the destructors on the way out clean up the database and temporary file.
[[noreturn]] void Raise(int code, const QString& text)
{
    throw EConvert{code, text};
}

int CodeOf(const ERawError& e)
{
    switch (e.ErrorKind()) {
    case ERawError::Missing: return ConvertError::MissingRawFile;
    case ERawError::Empty: return ConvertError::NoSamples;  // only asked for samples files
    case ERawError::Truncated: return ConvertError::Truncated;
    case ERawError::Corrupt: return ConvertError::Corrupt;
    case ERawError::Version: return ConvertError::Version;
    case ERawError::Io: return ConvertError::FileError;
    // A reader used wrongly is reported like a damaged file. The return after the switch gives the
    // same code for a kind the switch does not know.
    case ERawError::Usage: return ConvertError::Corrupt;
    }
    return ConvertError::Corrupt;
}

enum class TDbKind { Device, Log, Part };

// One raw file and the table it fills.
struct TTableJob {
    QString Key;
    QString Table;  // empty for conf_xml, which fills group_settings.log_xml_conf
    QString Path;
    std::unique_ptr<TRawReader> Reader;
};

struct TKeyTable {
    const char* Key;
    const char* Table;
};

const TKeyTable DeviceTables[] = {
    {RawFormat::KeyLogs, "logs"},
    {RawFormat::KeyConsDevInfo, "const_dev_info"},
    {RawFormat::KeyDevSettings, "dev_settings"},
    {RawFormat::KeyEventLog, "event_log"},
};
// Order matters: the configuration job updates rows of group_settings, so the group settings must
// be inserted before it runs.
const TKeyTable LogTables[] = {
    {RawFormat::KeyLogFiles, "log_files"},
    {RawFormat::KeyGroupSettings, "group_settings"},
    {RawFormat::KeyChanConf, "chan_conf"},
    {RawFormat::KeyEventLog, "event_log"},
    {RawFormat::KeyConfXml, ""},
};
// Samples must stay first. Run takes the channel columns from the first job, and because a part
// without samples raises an error, that job is sure to be the samples file with an open reader.
const TKeyTable PartTables[] = {
    {RawFormat::KeySamples, "samples"},
    {RawFormat::KeyRaster, "samples_raster"},
    {RawFormat::KeyTimestamp, "timestamp"},
};

// Goes through UTF-16, so that names with characters outside the local 8-bit code page reach the
// file system unchanged.
std::filesystem::path FsPath(const QString& s)
{
    return std::filesystem::path(s.toStdU16String());
}

// Gives a folder exactly one closing slash so that file names can simply be appended:
// "/raw/logs//" and "/raw/logs" both become "/raw/logs/".
QString WithSlash(const QString& dir)
{
    QString d = QDir::fromNativeSeparators(dir);
    while (d.size() > 1 && d.endsWith(QLatin1Char('/')))
        d.chop(1);
    return d + QLatin1Char('/');
}

[[noreturn]] void RaiseSql(sqlite3* h, const QString& sql)
{
    Raise(ConvertError::Database, QString::fromUtf8(sqlite3_errmsg(h)) + QStringLiteral("\n\n") + sql);
}

// Removes the temporary database unless it was renamed into place.
class TTempFile {
public:
    explicit TTempFile(QString path) : m_path(std::move(path)) {}
    ~TTempFile()
    {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }
    // To be called only once the rename has succeeded; until then every exit, by return or
    // exception, deletes the file.
    void Release() { m_path.clear(); }
private:
    QString m_path;
};

} // namespace

int TRawConverter::LastError() const
{
    std::lock_guard<std::mutex> g(m_errorLock);
    return m_errorCode;
}

QString TRawConverter::LastErrorText() const
{
    std::lock_guard<std::mutex> g(m_errorLock);
    return m_errorText;
}

// Code and text are replaced under one lock, so a reader in another thread does not meet a
// half-written text.
void TRawConverter::SetError(int code, const QString& text)
{
    std::lock_guard<std::mutex> g(m_errorLock);
    m_errorCode = code;
    m_errorText = text;
}

int TRawConverter::Convert(const QString& sourceDir, const QString& targetDir, const QString& dbName)
{
    // Clears the stop flag at the start, so a stop counts only if it is requested after this
    // point.
    m_terminate.store(false);
    m_progress.store(0.0f);
    SetError(ConvertError::Ok, QString());
    try {
        const int rc = Run(sourceDir, targetDir, dbName);
        // Reached only on success. After a failure the progress keeps its last value, at most 99,
        // and the returned code tells the outcome.
        m_progress.store(100.0f);
        return rc;
    } catch (const EConvert& e) {
        SetError(e.Code, e.Text);
        return e.Code;
    } catch (const ERawError& e) {
        SetError(CodeOf(e), e.Text());
        return CodeOf(e);
    } catch (const ESqlError& e) {
        SetError(ConvertError::Database, e.Text());
        return ConvertError::Database;
    } catch (const std::exception& e) {
        SetError(ConvertError::FileError, QString::fromUtf8(e.what()));
        return ConvertError::FileError;
    }
}

int TRawConverter::Run(const QString& sourceDir, const QString& targetDir, const QString& dbName)
{
    if (sourceDir.isEmpty() || targetDir.isEmpty())
        Raise(ConvertError::BadArgument, QStringLiteral("Source and target folder must be given."));
    TDbKind kind;
    // One to nine digits, upper or lower case: "part7.db" and "PART12.DB" match, "part.db" and a
    // ten-digit number do not.
    static const QRegularExpression partRe(QStringLiteral("^part\\d{1,9}\\.db$"), QRegularExpression::CaseInsensitiveOption);
    if (dbName.compare(QLatin1String(DeviceMainDbName), Qt::CaseInsensitive) == 0)
        kind = TDbKind::Device;
    else if (dbName.compare(QLatin1String(LogDbName), Qt::CaseInsensitive) == 0)
        kind = TDbKind::Log;
    else if (partRe.match(dbName).hasMatch())
        kind = TDbKind::Part;
    else
        Raise(ConvertError::BadArgument, QStringLiteral("Unknown database name \"%1\": expected main_log.db, log.db or part<number>.db.").arg(dbName));

    const QString src = WithSlash(sourceDir);
    const QString dst = WithSlash(targetDir);

    // Open every raw file first: a damaged file fails the conversion before any database exists.
    const TKeyTable* tables = kind == TDbKind::Device ? DeviceTables : kind == TDbKind::Log ? LogTables : PartTables;
    const size_t tableCount = kind == TDbKind::Device ? std::size(DeviceTables) : kind == TDbKind::Log ? std::size(LogTables) : std::size(PartTables);
    std::vector<TTableJob> jobs;
    qint64 totalBytes = 0;
    for (size_t i = 0; i < tableCount; ++i) {
        TTableJob job;
        job.Key = QLatin1String(tables[i].Key);
        job.Table = QLatin1String(tables[i].Table);
        job.Path = src + RawFormat::RawFileName(dbName, job.Key);
        // Samples are the only raw file a conversion insists on. Other files may be missing, as
        // long as at least one file of the database is found.
        const bool isSamples = kind == TDbKind::Part && job.Key == QLatin1String(RawFormat::KeySamples);
        if (!QFileInfo::exists(job.Path)) {
            if (isSamples)
                Raise(ConvertError::MissingRawFile, QStringLiteral("Raw file \"%1\" does not exist.").arg(job.Path));
            continue;
        }
        try {
            job.Reader = std::make_unique<TRawReader>(job.Path);
        } catch (const ERawError& e) {
            // A device answers an empty file when it has no rows to give: an empty table,
            // except for the samples, where it means the part holds no sample.
            if (e.ErrorKind() == ERawError::Empty && !isSamples) {
                // A job without a reader stands for an empty file. It still counts as found, so a
                // folder holding just one empty log file gives a database with empty tables
                // instead of MissingRawFile.
                jobs.push_back(std::move(job));
                continue;
            }
            if (e.ErrorKind() == ERawError::Empty)
                Raise(ConvertError::NoSamples, QStringLiteral("Raw file \"%1\" holds no sample.").arg(job.Path));
            // Other reader errors travel on unchanged to Convert, where CodeOf picks their code.
            throw;
        }
        // Here the file has a readable header but no rows; the result is the same as for a file of
        // zero bytes.
        if (isSamples && job.Reader->RowCount() == 0)
            Raise(ConvertError::NoSamples, QStringLiteral("Raw file \"%1\" holds no sample.").arg(job.Path));
        totalBytes += job.Reader->FileSize();
        jobs.push_back(std::move(job));
    }
    if (jobs.empty())
        Raise(ConvertError::MissingRawFile, QStringLiteral("No raw file for \"%1\" in \"%2\".").arg(dbName, QDir::toNativeSeparators(src)));

    // Channel columns of the samples: exactly ch0 .. ch<n-1>, next to id.
    int channelCount = 0;
    if (kind == TDbKind::Part) {
        const TRawReader& r = *jobs.front().Reader;
        // Sized by the column count, which also bounds the channel numbers. With the columns id,
        // ch0 and ch1 the size is 3.
        std::vector<bool> seen(r.Columns().size(), false);
        for (const TRawColumn& c : r.Columns()) {
            const QString name = QString::fromStdString(c.Name).toLower();
            if (name == QLatin1String("id"))
                continue;
            bool ok = false;
            // The name is rebuilt from the parsed number and compared, so "ch01" is refused
            // although it parses as 1. A repeated channel is caught by its seen flag.
            const int k = name.startsWith(QLatin1String("ch")) ? name.mid(2).toInt(&ok) : -1;
            if (!ok || k < 0 || k >= int(seen.size()) || seen[size_t(k)] || name != QStringLiteral("ch%1").arg(k))
                Raise(ConvertError::Layout, QStringLiteral("Raw file \"%1\": column \"%2\" is not a channel column (ch0, ch1, ...).")
                                                .arg(r.Path(), QString::fromStdString(c.Name)));
            seen[size_t(k)] = true;
            ++channelCount;
        }
        // Finds gaps: id, ch0 and ch2 give a count of 2, so ch0 and ch1 are expected and ch1 is
        // reported missing. The samples table is created from this count alone and needs unbroken
        // numbers.
        for (int k = 0; k < channelCount; ++k)
            if (!seen[size_t(k)])
                Raise(ConvertError::Layout, QStringLiteral("Raw file \"%1\": channel column ch%2 is missing.").arg(r.Path()).arg(k));
        if (r.ColumnIndex("id") < 0)
            Raise(ConvertError::Layout, QStringLiteral("Raw file \"%1\" has no id column.").arg(r.Path()));
    }

    if (!QDir().mkpath(dst))
        Raise(ConvertError::FileError, QStringLiteral("Cannot create folder \"%1\".").arg(QDir::toNativeSeparators(dst)));
    const QString target = dst + dbName;
    // The temporary file lies in the target folder, so the rename stays within one file system.
    // Eight random hex digits, zero-padded (42 gives 0000002a), keep parallel conversions apart.
    const QString temp = dst + dbName + QStringLiteral(".~%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // Declared outside the block that holds the database, so on an exception the database is
    // closed before its file is removed; Windows does not delete files that are open.
    TTempFile tempGuard(temp);
    {
        auto db = std::make_unique<TSqlDb>(temp, TSqlDb::Create);
        // The file is renamed into place only when complete, so it needs no journal of its own.
        db->Exec(QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"));
        switch (kind) {
        case TDbKind::Device: CreateDeviceMainDb(*db); break;
        case TDbKind::Log: CreateLogDb(*db); break;
        case TDbKind::Part: CreatePartDb(*db, channelCount); break;
        }
        sqlite3* h = db->Raw().getHandle();
        // One transaction spans all tables. Without it SQLite would commit after every single
        // INSERT, which is far slower.
        TSqlTransaction tr(*db);
        qint64 bytesBefore = 0;
        for (TTableJob& job : jobs) {
            if (!job.Reader)
                continue;  // empty file: empty table
            TRawReader& r = *job.Reader;
            const int n = r.ColumnCount();
            const bool requireId = kind == TDbKind::Part;
            const int idCol = r.ColumnIndex("id");
            if (requireId && idCol < 0)
                Raise(ConvertError::Layout, QStringLiteral("Raw file \"%1\" has no id column.").arg(r.Path()));

            QString sql;
            std::vector<bool> endDate(static_cast<size_t>(n), false);
            if (job.Table.isEmpty()) {
                // The log's XML configuration: the configuration blob of its group settings.
                const int col = r.ColumnIndex("log_xml_conf");
                if (col < 0 || RawTypeIsFixed(r.Columns()[size_t(col)].Type))
                    Raise(ConvertError::Layout, QStringLiteral("Raw file \"%1\" has no text or blob column log_xml_conf.").arg(r.Path()));
                // Only the first row is used. No row or a null value leaves group_settings as it
                // is.
                if (!r.Next() || r.IsNull(col))
                    continue;
                // Only rows still without a configuration are filled, so a value that came with
                // the group settings themselves is kept.
                sql = QStringLiteral("UPDATE group_settings SET log_xml_conf=? WHERE log_xml_conf IS NULL;");
                TSqlQuery q(*db, sql);
                q.Bind(1, r.Bytes(col));
                q.Exec();
                bytesBefore += r.FileSize();
                continue;
            }
            // Raw columns map to table columns by name. Columns the table does not have are
            // skipped (the log list carries its text line beside the table's columns, and a
            // newer device may add columns); a file that fills none of them is the wrong file.
            const QStringList tableCols = db->TableColumns(job.Table);
            QStringList names;
            std::vector<int> rawCol;  // raw column of each statement parameter
            for (int i = 0; i < n; ++i) {
                const QString raw = QString::fromStdString(r.Columns()[size_t(i)].Name);
                int found = -1;
                for (int j = 0; j < tableCols.size() && found < 0; ++j)
                    if (tableCols[j].compare(raw, Qt::CaseInsensitive) == 0)
                        found = j;
                if (found < 0)
                    continue;
                // The table's own spelling goes into the statement, never the name from the raw
                // file, so file content does not become part of the SQL text.
                names << tableCols[found];
                rawCol.push_back(i);
                endDate[size_t(i)] = tableCols[found].compare(QLatin1String("end_date"), Qt::CaseInsensitive) == 0;
            }
            if (names.isEmpty())
                Raise(ConvertError::Layout, QStringLiteral("Raw file \"%1\" has no column of table %2.").arg(r.Path(), job.Table));
            const int params = int(rawCol.size());
            // For three parameters "?,?,?," loses its last character and becomes "?,?,?".
            sql = QStringLiteral("INSERT INTO %1(%2) VALUES(%3);")
                      .arg(job.Table, names.join(QLatin1Char(',')), QStringLiteral("?,").repeated(params).chopped(1));
            const QByteArray sqlUtf8 = sql.toUtf8();
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(h, sqlUtf8.constData(), int(sqlUtf8.size()), &st, nullptr) != SQLITE_OK)
                RaiseSql(h, sql);
            std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stGuard(st, sqlite3_finalize);
            std::vector<TRawType> types(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                types[size_t(i)] = r.Columns()[size_t(i)].Type;
            // One buffer per raw column, because SQLITE_STATIC makes SQLite keep the pointer
            // instead of copying. With a shared buffer, two time columns of a row would both store
            // the later time.
            std::vector<std::array<char, 24>> timeText(static_cast<size_t>(n));
            // SQLite binds NULL when given a null pointer, so an empty text or blob needs a real
            // address to be stored as empty.
            static const char emptyBytes[1] = {0};
            qint64 row = 0;
            while (r.Next()) {
                ++row;
                if (requireId && r.IsNull(idCol))
                    Raise(ConvertError::Corrupt, QStringLiteral("Raw file \"%1\" is damaged: row %2 has no id.").arg(r.Path()).arg(row));
                // Every parameter is bound anew for each row, so no value of the previous row can
                // remain after the reset.
                for (int p = 1; p <= params; ++p) {
                    const int i = rawCol[size_t(p - 1)];
                    if (r.IsNull(i)) {
                        // An unfinished log or part carries the text "NULL" as its end.
                        if (endDate[size_t(i)])
                            sqlite3_bind_text(st, p, "NULL", 4, SQLITE_STATIC);
                        else
                            sqlite3_bind_null(st, p);
                        continue;
                    }
                    switch (types[size_t(i)]) {
                    case TRawType::Int64: sqlite3_bind_int64(st, p, r.Int(i)); break;
                    case TRawType::Float64: {
                        const double v = r.Real(i);
                        if (std::isnan(v))
                            sqlite3_bind_null(st, p);
                        else
                            sqlite3_bind_double(st, p, v);
                        break;
                    }
                    case TRawType::Time: {
                        char* t = timeText[size_t(i)].data();
                        FormatRawTime(r.Time(i), t);
                        sqlite3_bind_text(st, p, t, 23, SQLITE_STATIC);
                        break;
                    }
                    case TRawType::Text: {
                        int len = 0;
                        const char* d = r.Data(i, &len);
                        sqlite3_bind_text(st, p, len ? d : emptyBytes, len, SQLITE_STATIC);
                        break;
                    }
                    case TRawType::Blob: {
                        int len = 0;
                        const char* d = r.Data(i, &len);
                        sqlite3_bind_blob(st, p, len ? d : emptyBytes, len, SQLITE_STATIC);
                        break;
                    }
                    }
                }
                // The bound pointers must hold until this step is done; the reader moves to the
                // next row only afterwards.
                if (sqlite3_step(st) != SQLITE_DONE)
                    RaiseSql(h, sql);
                sqlite3_reset(st);
                // Looks at the stop flag and updates the progress once per 1,024 rows, to keep the
                // inner loop cheap. With 2 MB of finished files and 1 MB read of 4 MB in total,
                // the progress is 75; it stops at 99 until Convert sets 100.
                if ((row & 1023) == 0) {
                    if (m_terminate.load(std::memory_order_relaxed))
                        Raise(ConvertError::Terminated, QStringLiteral("The conversion of \"%1\" was terminated.").arg(dbName));
                    m_progress.store(float(std::min(99.0, 100.0 * double(bytesBefore + r.BytesRead()) / double(totalBytes))));
                }
            }
            bytesBefore += r.FileSize();
        }
        // Catches a stop that came after the last check in the loop, or in tables with fewer than
        // 1,024 rows.
        if (m_terminate.load())
            Raise(ConvertError::Terminated, QStringLiteral("The conversion of \"%1\" was terminated.").arg(dbName));
        tr.Commit();
    }
    if (m_terminate.load())
        Raise(ConvertError::Terminated, QStringLiteral("The conversion of \"%1\" was terminated.").arg(dbName));
    std::error_code ec;
    // Runs after the block has closed the database. An existing target file is replaced, and up to
    // this moment it stays untouched.
    std::filesystem::rename(FsPath(temp), FsPath(target), ec);
    if (ec)
        Raise(ConvertError::FileError, QStringLiteral("Cannot rename \"%1\" to \"%2\": %3")
                                           .arg(QDir::toNativeSeparators(temp), QDir::toNativeSeparators(target), QString::fromLocal8Bit(ec.message().c_str())));
    tempGuard.Release();
    return ConvertError::Ok;
}

// Accepts either the path of the part database or that of its samples file, adding the suffix when
// it is absent. A missing or unreadable file and one without a last id all give -1, and LastError
// is not changed.
qint64 TRawConverter::LastSampleId(const QString& partPath)
{
    const QString suffix = QLatin1Char('_') + QLatin1String(RawFormat::KeySamples);
    const QString path = partPath.endsWith(suffix, Qt::CaseInsensitive) ? partPath : partPath + suffix;
    try {
        qint64 id = -1;
        return TRawReader::LastInt(path, "id", &id) ? id : -1;
    } catch (const ERawError&) {
        return -1;
    }
}
