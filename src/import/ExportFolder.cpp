/*
 * Decides from file and folder names alone whether a folder is an export, and of which form, and
 * finds the most recent raw export on a drive. The kind follows from the first matching file by
 * name, while the drive search compares the write times of the log lists. No file is opened and
 * nothing is kept between calls, so each answer reflects the disk at that moment.
 */
#include "import/ExportFolder.h"
#include "import/DBConverterU.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

QString FirstMainLogFile(const QString& folder)
{
    // QDir takes an empty path as the current directory, which would then be searched by mistake.
    if (folder.isEmpty())
        return QString();
    QDir dir(folder);
    if (!dir.exists())
        return QString();
    // Sorted by name so the answer does not depend on the file system's listing order: the
    // raw tables ("main_log.bin_...") sort before "main_log.db".
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System,
                                                  QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fi : files)
        if (TDBConverter::MatchesMask(fi.fileName(), QStringLiteral("main_log.*")))
            return fi.fileName();
    return QString();
}

TExportKind ExportKindOf(const QString& folder)
{
    // With both "main_log.bin_1" and "main_log.db" present, the raw table comes first by name, so
    // the folder counts as raw.
    const QString first = FirstMainLogFile(folder);
    if (first.isEmpty())
        return TExportKind::None;
    // "main_log" + extension: only ".db" is the database itself.
    return first.compare(QLatin1String("main_log.db"), Qt::CaseInsensitive) == 0 ? TExportKind::Database
                                                                                 : TExportKind::Raw;
}

bool IsExportLogFolderName(const QString& name)
{
    // The ranges are coarse: "g12_2024_03_15_10_20_30" matches, but so would month 19 or day 39,
    // so a match does not prove a valid date.
    static const QRegularExpression re(
        QStringLiteral("^g\\d{1,9}_\\d{4}_[0-1]\\d_[0-3]\\d_[0-2]\\d_[0-5]\\d_[0-5]\\d$"));
    // \d of the pattern means the ASCII digits only: a name becomes a folder and a request.
    for (const QChar c : name)
        if (c.unicode() > 0x7f)
            return false;
    return re.match(name).hasMatch();
}

QStringList ExportLogFolders(const QString& folder)
{
    QStringList list;
    const QStringList dirs = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& d : dirs)
        if (IsExportLogFolderName(d))
            list << d;
    return list;
}

bool IsHiddenInImportDialog(const QString& name)
{
    // Looser than IsExportLogFolderName after the "g", where any text may stand, but stricter on
    // the year, which must begin with 1 or 2.
    return TDBConverter::MatchesMask(
        name, QStringLiteral("g*_[1-2][0-9][0-9][0-9]_[0-1][0-9]_[0-3][0-9]_[0-2][0-9]_[0-5][0-9]_[0-5][0-9]"));
}

QDateTime RawExportListTime(const QString& folder)
{
    QDateTime newest;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : files)
        if (TDBConverter::MatchesMask(fi.fileName(), QStringLiteral("main_log.*_logs")) &&
            (!newest.isValid() || fi.lastModified() > newest))
            newest = fi.lastModified();
    return newest;
}

QString FindDriveExport(const QString& root)
{
    QString best;
    QDateTime bestTime;
    auto consider = [&](const QString& folder) {
        const QDateTime t = RawExportListTime(folder);
        // Strictly newer wins, so on equal times the root stays ahead of its sub-folders, and
        // these keep their name order.
        if (t.isValid() && (!bestTime.isValid() || t > bestTime)) {
            bestTime = t;
            best = QDir::cleanPath(folder);
        }
    };
    if (root.isEmpty() || !QDir(root).exists())
        return QString();
    consider(root);
    const QFileInfoList dirs = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // A link may lead off the drive, so its target is not considered.
    for (const QFileInfo& d : dirs)
        if (!d.isSymLink())
            consider(d.absoluteFilePath());
    return best;
}
