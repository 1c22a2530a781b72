/*
 * Builds the URL of a raw-file request together with the local name for its answer; nothing is
 * sent from here. The public operations choose a key and pass it to MainLog, Log or Part, which
 * put the same key into both texts, so URL and file name stay matched. Log and Part first pass
 * LogName through CheckedLogName, so it must be set before they are called.
 */
#include "comm/ZorbitURLCreator.h"
#include "core/FormatU.h"
#include <QRegularExpression>

// \A and \z tie the pattern to the whole text; "$" would also let a trailing line break through.
// It checks the shape, not the calendar: "g1_2024_19_39_29_59_59" passes.
bool IsDeviceLogName(const QString& name)
{
    // The log name of a row of the device's log list, and nothing else.
    static const QRegularExpression re(QStringLiteral(
        "\\Ag\\d+_[1-2][01]\\d\\d_[01]\\d_[0-3]\\d_[0-2]\\d_[0-5]\\d_[0-5]\\d\\z"));
    return re.match(name).hasMatch();
}

EInvalidLogName::EInvalidLogName(const QString& name)
    : std::runtime_error(QStringLiteral("\"%1\" is not a log name of a device.").arg(name).toStdString())
{
}

TZorbitURLCreator::TZorbitURLCreator(const QString& host, int port) : BaseURL(MakeBaseURL(host, port)) {}

QString TZorbitURLCreator::MakeBaseURL(const QString& host, int port)
{
    return QStringLiteral("http://%1:%2/cgi-bin/data.cgi").arg(host).arg(port);
}

QString TZorbitURLCreator::CheckedLogName() const
{
    if (!IsDeviceLogName(LogName))
        throw EInvalidLogName(LogName);
    // A valid name is URL-safe already; encoding keeps it so should the pattern ever widen.
    return QString::fromLatin1(UrlEncode(LogName));
}

TZorbitRequest TZorbitURLCreator::MainLog(const char* key, int firstId) const
{
    TZorbitRequest r;
    r.URL = BaseURL + QStringLiteral("?cmd=main_log&file=") + QLatin1String(key);
    if (firstId >= 0)
        r.URL += QStringLiteral("&id_first=%1").arg(firstId);
    // The key ends the local name as well, for example "main_log.bin_logs"; changing a key
    // therefore also changes the name the answer is stored under.
    r.LocalName = LocalFolder + QStringLiteral("main_log.bin_") + QLatin1String(key);
    return r;
}

TZorbitRequest TZorbitURLCreator::Log(const char* key, int firstId) const
{
    // Comes first because it throws on a bad name. LogName is used unencoded as a folder name
    // below, which relies on this check having limited it to "g", digits and "_".
    const QString log = CheckedLogName();
    TZorbitRequest r;
    r.URL = BaseURL + QStringLiteral("?cmd=log&log_name=") + log + QStringLiteral("&file=") + QLatin1String(key);
    if (firstId >= 0)
        r.URL += QStringLiteral("&id_first=%1").arg(firstId);
    r.LocalName = LocalFolder + LogName + QStringLiteral("/log.db_") + QLatin1String(key);
    return r;
}

TZorbitRequest TZorbitURLCreator::Part(const char* key, int partNumber, int firstId) const
{
    const QString log = CheckedLogName();
    // Only -1 selects PartNumber; other values are used as given. The resolved number goes into
    // both texts, so part 3 with key "samples" is stored as "part3.db_samples" in the log's
    // folder.
    const int part = partNumber == -1 ? PartNumber : partNumber;
    TZorbitRequest r;
    r.URL = BaseURL + QStringLiteral("?cmd=part&log_name=") + log + QStringLiteral("&part_nr=%1").arg(part) +
            QStringLiteral("&file=") + QLatin1String(key);
    if (firstId >= 0)
        r.URL += QStringLiteral("&id_first=%1").arg(firstId);
    r.LocalName = LocalFolder + LogName + QStringLiteral("/part%1.db_").arg(part) + QLatin1String(key);
    return r;
}

// Passing -1 leaves "id_first" out; only the operations with a firstId parameter let the caller
// ask for rows from a given id on.
TZorbitRequest TZorbitURLCreator::MainLogLogs() const { return MainLog("logs", -1); }
TZorbitRequest TZorbitURLCreator::MainLogConsDevInfo() const { return MainLog("cons_dev_info", -1); }
TZorbitRequest TZorbitURLCreator::MainLogDevSettings() const { return MainLog("dev_settings", -1); }
TZorbitRequest TZorbitURLCreator::MainLogEventLog(int firstId) const { return MainLog("event_log", firstId); }
TZorbitRequest TZorbitURLCreator::LogChanConf() const { return Log("chan_conf", -1); }
TZorbitRequest TZorbitURLCreator::LogConfXml() const { return Log("conf_xml", -1); }
TZorbitRequest TZorbitURLCreator::LogGroupSettings() const { return Log("group_settings", -1); }
TZorbitRequest TZorbitURLCreator::LogFiles(int firstId) const { return Log("log_files", firstId); }
TZorbitRequest TZorbitURLCreator::PartSamples(int partNumber, int firstId) const
{
    return Part("samples", partNumber, firstId);
}
TZorbitRequest TZorbitURLCreator::PartRaster(int partNumber, int firstId) const
{
    return Part("raster", partNumber, firstId);
}
TZorbitRequest TZorbitURLCreator::PartTimestamp(int partNumber, int firstId) const
{
    return Part("timestamp", partNumber, firstId);
}
