/*
 * Judges SQLite files in two stages and moves aside those that fail. The cheap stage compares the
 * header with the file size and needs no connection; a file with a journal goes straight to the
 * full stage, which opens it for writing and runs quick_check. A busy error leaves the full stage
 * as ESqlError instead of counting as damage, so callers must expect it even from the cheap test.
 * LocalLogComplete applies the cheap test to the databases of a log folder.
 */
#include "storage/DbFileCheck.h"
#include "config/DevConfLst.h"
#include "core/FileError.h"
#include "core/Translate.h"
#include "storage/DBManager.h"
#include "storage/LogDbSchema.h"
#include "storage/SqlDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <set>
#include <sqlite3.h>

const char* const LogIncompleteMarkerName = "~incomplete";

namespace {

// A missing file has size 0 here, so an absent journal and an empty one both count as none.
bool HasJournal(const QString& file)
{
    for (const char* suffix : {"-journal", "-wal"})
        if (QFileInfo(file + QLatin1String(suffix)).size() > 0)
            return true;
    return false;
}

// The header test alone.
bool HeaderMatchesSize(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    const QByteArray h = f.read(100);
    if (h.size() < 100 || !h.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return false;
    const auto* p = reinterpret_cast<const uchar*>(h.constData());
    qint64 pageSize = qFromBigEndian<quint16>(p + 16);
    if (pageSize == 1)
        pageSize = 65536;
    // For example, 4096-byte pages and a header count of 4 need 16384 bytes: a 12288-byte file
    // passes the multiple test but fails the last one, while a longer file passes.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || size % pageSize != 0)
        return false;
    // The page count in the header is valid only when the change counter matches the
    // version it was written for (older writers did not keep it).
    const quint32 pages = qFromBigEndian<quint32>(p + 28);
    const bool countValid = pages != 0 && qFromBigEndian<quint32>(p + 24) == qFromBigEndian<quint32>(p + 92);
    return !countValid || size >= qint64(pages) * pageSize;
}

}  // namespace

bool SqlErrorIsBusy(const ESqlError& e)
{
    // The low byte is the primary result code: SQLITE_BUSY_SNAPSHOT, 517, gives 5, which is
    // SQLITE_BUSY.
    const int primary = e.Code() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool DbFileLooksWhole(const QString& file)
{
    if (HasJournal(file))
        return DbFileOpensCleanly(file);
    return HeaderMatchesSize(file);
}

bool DbFileOpensCleanly(const QString& file, QString* why)
{
    auto fail = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!QFileInfo(file).isFile())
        return fail(_("the file is missing"));
    // A journal is rolled back by the first connection that may write; before that the
    // header may describe a state the journal undoes.
    if (!HasJournal(file) && !HeaderMatchesSize(file))
        return fail(QFileInfo(file).size() == 0 ? _("the file is empty") : _("the file is cut short"));
    try {
        TSqlDb db(file, TSqlDb::ReadWrite);
        TSqlQuery q(db, QStringLiteral("PRAGMA quick_check;"));
        const QString first = q.Next() ? q.Text(0) : QString();
        if (first != QLatin1String("ok"))
            return fail(first.isEmpty() ? _("the database check gave no answer") : first);
    } catch (const ESqlError& e) {
        if (SqlErrorIsBusy(e))
            throw;
        return fail(e.Message());
    }
    // Tested once the connection is closed, because a file with a journal skipped the header test
    // above and the rollback may have changed it.
    return HeaderMatchesSize(file) || fail(_("the file is cut short"));
}

QString DbFileDamage(const QString& file, bool whole)
{
    if (!whole && DbFileLooksWhole(file))
        return QString();
    QString why;
    return DbFileOpensCleanly(file, &why) ? QString() : why;
}

QString SetDamagedAside(const QString& file, const QString& suffix)
{
    const QString aside = file + suffix;
    // The empty suffix moves the database itself first. An old target is removed even when no new
    // file takes its place, so a journal kept earlier cannot pair with the newly kept database.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString from = file + QLatin1String(suffix);
        const QString to = aside + QLatin1String(suffix);
        if (QFileInfo::exists(to) && !QFile::remove(to))
            throw EFileError(_("Could not replace the file") + QStringLiteral(": ") + QDir::toNativeSeparators(to), to);
        if (QFileInfo::exists(from) && !QFile::rename(from, to))
            throw EFileError(_("Could not replace the file") + QStringLiteral(": ") + QDir::toNativeSeparators(from), from);
    }
    return aside;
}

bool LocalLogComplete(const QString& logDir)
{
    // An empty path would make QDir mean the current directory.
    if (logDir.isEmpty())
        return false;
    const QDir dir(logDir);
    if (QFileInfo::exists(dir.filePath(QString::fromLatin1(LogIncompleteMarkerName))))
        return false;
    try {
        if (!DbFileLooksWhole(dir.filePath(QString::fromLatin1(LogDbName))))
            return false;
        // The set sorts the numbers and drops duplicates, so parts 0, 1, 3 fail at 3, where 2 is
        // expected.
        std::set<int> numbers;
        TPartHeaders parts;
        TDBManager::ListPartHeaders(logDir, &parts);
        for (const TPartHeader* h : parts)
            numbers.insert(h->PartNumber());
        // The device numbers a log's parts from 0 without a gap.
        int expected = 0;
        for (int n : numbers) {
            if (n != expected++ || !DbFileLooksWhole(dir.filePath(PartDbName(n))))
                return false;
        }
        // A log that lists no parts skips the loop and does not count as complete.
        return !numbers.empty();
    } catch (const ESqlError&) {
        // Unreadable, or busy with a writer: not known to be whole.
        return false;
    }
}
