/*
 * Turns the tables and samples that TSimDevice computes into bytes of the raw file format, for
 * single answers and for a whole export folder. DeviceFile, LogFile and PartFile pick a table by
 * key and pass it to TableBytes, which feeds a TRawWriter cell by cell. Samples and timestamps go
 * to the writer directly. Nothing is kept between calls, so the same device, `grown` and idFirst
 * give the same bytes, and WriteExport reuses the same functions with idFirst -1.
 */
#include "SimRawFiles.h"
#include "RawWriter.h"
#include <QDir>
#include <algorithm>

namespace SimRaw {

namespace {

// Must agree with the setter TableBytes picks for the same kind: a Real column is declared Float64
// here and filled with SetReal there.
TRawType RawType(TSimTable::EKind kind)
{
    switch (kind) {
    case TSimTable::Int: return TRawType::Int64;
    case TSimTable::Real: return TRawType::Float64;
    case TSimTable::Text: return TRawType::Text;
    case TSimTable::Blob: return TRawType::Blob;
    case TSimTable::TimeMs: return TRawType::Time;
    }
    return TRawType::Int64;
}

// The log list serves two readers from one answer: the converter reads the typed columns,
// the program's log choice reads the rows "id<TAB>group<TAB>name<TAB>start<TAB>end" anywhere
// in the bytes. So each row also carries its list line as text, framed by line ends so that
// no byte of the binary cells before it can join the line's first number.
QByteArray LogsBytes(const TSimDevice& dev, qint64 grown)
{
    const TSimConfig::ELogList form = dev.Config().logList;
    // In this form the answer is bare text, with no raw table around it.
    if (form == TSimConfig::ListText)
        return dev.LogListText(grown);
    TSimTable t = dev.LogsTable(grown);
    if (form == TSimConfig::ListTable)
        return TableBytes(t);
    // The extra column needs one extra cell in each row, pushed at the end of the loop below, so
    // that both stay last.
    t.Columns.push_back({"list_row", TSimTable::Text});
    for (size_t i = 0; i < t.Rows.size(); ++i) {
        // Pairs row i with Logs()[i]: LogsTable has to return one row per log, in the order of
        // Logs(), or the text would describe another log than the typed cells.
        const TSimLog& log = dev.Logs()[i];
        QString text = QStringLiteral("\r\n") + dev.LogListRow(log);
        // The garbled line joins the text cell of log 0 and adds no table row, so only a reader
        // that searches the bytes for list lines meets it.
        if (dev.Config().badLogRow && log.Id == 0)
            text += QStringLiteral("\r\n") + dev.GarbledLogListRow();
        t.Rows[i].push_back(text + QStringLiteral("\r\n"));
    }
    return TableBytes(t);
}

}

QByteArray TableBytes(const TSimTable& table)
{
    std::vector<TRawColumn> cols;
    for (const auto& c : table.Columns)
        cols.push_back({c.Name, RawType(c.Kind)});
    TRawWriter w(cols);
    for (const auto& row : table.Rows) {
        // Cells belong to columns by position. A row shorter than the column list leaves its last
        // cells missing, and surplus cells are ignored.
        for (size_t i = 0; i < table.Columns.size() && i < row.size(); ++i) {
            const QVariant& v = row[i];
            if (v.isNull())
                continue;  // cells start missing
            const int col = int(i);
            switch (table.Columns[i].Kind) {
            case TSimTable::Int: w.SetInt(col, v.toLongLong()); break;
            case TSimTable::Real: w.SetReal(col, v.toDouble()); break;
            case TSimTable::Text: w.SetText(col, v.toString()); break;
            case TSimTable::Blob: w.SetBlob(col, v.toByteArray()); break;
            case TSimTable::TimeMs: w.SetTime(col, v.toLongLong()); break;
            }
        }
        w.EndRow();
    }
    return w.Bytes();
}

// Ids and TimesMs run in parallel: the loop counts by Ids, so TimesMs must be at least as long.
QByteArray TimestampBytes(const TSimSamples& s)
{
    TRawWriter w({{"id", TRawType::Int64}, {"sample_time", TRawType::Time}});
    for (size_t i = 0; i < s.Ids.size(); ++i) {
        w.SetInt(0, s.Ids[i]);
        w.SetTime(1, s.TimesMs[i]);
        w.EndRow();
    }
    return w.Bytes();
}

// An unknown key gives empty bytes, not an error, so callers check the name first. Only
// dev_settings uses port, and only event_log uses idFirst.
QByteArray DeviceFile(const TSimDevice& dev, const QString& key, qint64 grown, int port, qint64 idFirst)
{
    if (key == QLatin1String("logs"))
        return LogsBytes(dev, grown);
    if (key == QLatin1String("cons_dev_info"))
        return TableBytes(dev.ConsDevInfoTable());
    if (key == QLatin1String("dev_settings"))
        return TableBytes(dev.DevSettingsTable(port));
    if (key == QLatin1String("event_log"))
        return TableBytes(dev.EventLogTable(dev.Events(grown), idFirst));
    return QByteArray();
}

// idFirst narrows log_files and event_log; the other keys return their whole table whatever it is.
QByteArray LogFile(const TSimDevice& dev, const TSimLog& log, const QString& key, qint64 grown, qint64 idFirst)
{
    if (key == QLatin1String("chan_conf"))
        return TableBytes(dev.ChanConfTable());
    if (key == QLatin1String("conf_xml")) {
        TSimTable t;
        t.Columns = {{"log_xml_conf", TSimTable::Blob}};
        t.Rows.push_back({dev.ConfXml(log)});
        return TableBytes(t);
    }
    if (key == QLatin1String("group_settings"))
        return TableBytes(dev.GroupSettingsTable(log, grown));
    if (key == QLatin1String("log_files"))
        return TableBytes(dev.LogFilesTable(log, grown, idFirst));
    if (key == QLatin1String("event_log"))  // only in exports: no request asks for it
        return TableBytes(dev.EventLogTable(dev.LogEvents(log, grown), idFirst));
    return QByteArray();
}

QByteArray PartFile(const TSimDevice& dev, const TSimLog& log, const TSimPart& part, const QString& key, qint64 idFirst)
{
    if (key == QLatin1String("samples")) {
        // Written straight from the generator: a part can hold millions of samples.
        const int channels = dev.Config().channels;
        // Column 0 is the id, so channel c sits in column c + 1: ch0 is column 1.
        std::vector<TRawColumn> cols{{"id", TRawType::Int64}};
        for (int c = 0; c < channels; ++c)
            cols.push_back({"ch" + std::to_string(c), TRawType::Float64});
        TRawWriter w(cols);
        // A negative idFirst falls back to FirstId. For a part with ids 1001 to 2000, idFirst 1500
        // gives 501 rows, and idFirst 2001 gives the columns without rows.
        for (qint64 id = std::max(part.FirstId, idFirst); id <= part.LastId; ++id) {
            w.SetInt(0, id);
            for (int c = 0; c < channels; ++c)
                w.SetReal(c + 1, dev.SampleValue(log, c, id));
            w.EndRow();
        }
        return w.Bytes();
    }
    if (key == QLatin1String("timestamp"))
        return TimestampBytes(dev.PartSamples(log, part, idFirst));
    if (key == QLatin1String("raster"))
        return TableBytes(dev.RasterTable(log, part, idFirst));
    return QByteArray();
}

// One `grown` value serves the whole export, so the log list, part lists and samples describe the
// same moment. The first failure throws and leaves the files already written in place.
void WriteExport(const TSimDevice& dev, const QString& dir, qint64 grown, int port)
{
    // Writes beside the target and renames afterwards, so a failed write never leaves half a file
    // under the final name.
    auto save = [](const QString& path, const QByteArray& bytes) {
        QFile f(path + QStringLiteral(".tmp"));
        // The flush brings out errors of buffered data, such as a full disk, while the old file
        // still exists.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
            throw ERawError(ERawError::Io, path, QStringLiteral("Cannot write \"%1\": %2").arg(path, f.errorString()));
        }
        f.close();
        // QFile::rename does not overwrite, so an earlier export's file has to go first.
        QFile::remove(path);
        if (!QFile::rename(path + QStringLiteral(".tmp"), path))
            throw ERawError(ERawError::Io, path, QStringLiteral("Cannot rename into \"%1\"").arg(path));
    };
    QDir root(dir);
    // Creates dir itself with any missing parents, and succeeds if it already exists.
    if (!root.mkpath(QStringLiteral(".")))
        throw ERawError(ERawError::Io, dir, QStringLiteral("Cannot create the folder \"%1\"").arg(dir));
    // Only the converter reads an export: the log list is the plain table there.
    save(root.filePath(RawFormat::RawFileName(QStringLiteral("main_log.db"), QStringLiteral("logs"))),
         TableBytes(dev.LogsTable(grown)));
    for (const char* key : {"cons_dev_info", "dev_settings", "event_log"})
        save(root.filePath(RawFormat::RawFileName(QStringLiteral("main_log.db"), QLatin1String(key))),
             DeviceFile(dev, QLatin1String(key), grown, port, -1));
    for (const TSimLog& log : dev.Logs()) {
        if (!root.mkpath(log.Name))
            throw ERawError(ERawError::Io, dir, QStringLiteral("Cannot create the folder \"%1\"").arg(root.filePath(log.Name)));
        const QDir logDir(root.filePath(log.Name));
        for (const char* key : {"chan_conf", "conf_xml", "group_settings", "log_files", "event_log"})
            save(logDir.filePath(RawFormat::RawFileName(QStringLiteral("log.db"), QLatin1String(key))),
                 LogFile(dev, log, QLatin1String(key), grown, -1));
        for (const TSimPart& part : dev.Parts(log, grown)) {
            const QString db = QStringLiteral("part%1.db").arg(part.Number);
            for (const char* key : {"samples", "raster", "timestamp"})
                save(logDir.filePath(RawFormat::RawFileName(db, QLatin1String(key))),
                     PartFile(dev, log, part, QLatin1String(key), -1));
        }
    }
}

}
