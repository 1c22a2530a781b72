#include "storage/DamagedDb.h"
#include "core/FileError.h"
#include "core/Translate.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {
// The journal files SQLite keeps beside a database; a stale one must never meet a new file
// of the database's name.
const char* const kJournalSuffixes[] = {"-journal", "-wal", "-shm"};
}

QString DatabaseDamage(const QString& path, const QStringList& tables)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QString();
    if (info.size() == 0)
        return _("the file is empty");
    try {
        // A short wait: a file another process holds is in use, not damaged.
        TSqlDb db(path, TSqlDb::ReadOnly, 1000);
        const QVariant check = db.Scalar(QStringLiteral("pragma quick_check;"));
        const QString result = check.toString();
        if (result.compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0)
            return result.isEmpty() ? _("the database check failed") : result;
        for (const QString& table : tables)
            if (!db.TableExists(table))
                return _("the table \"%1\" is missing").arg(table);
    } catch (const ESqlError& e) {
        const int code = e.Code() & 0xff;
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
            return e.Message();
        // Busy, locked or unreadable for another reason: not a judgement on the file.
    }
    return QString();
}

QString KeepDamagedAside(const QString& path, const QString& suffix)
{
    const QString aside = path + suffix;
    auto move = [](const QString& from, const QString& to) {
        if (QFileInfo::exists(to) && !QFile::remove(to))
            return false;
        return QFile::rename(from, to);
    };
    if (!move(path, aside))
        throw EFileError(_("Could not keep the damaged file \"%1\" aside as \"%2\".")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(aside)),
                         path);
    for (const char* journal : kJournalSuffixes) {
        const QString from = path + QLatin1String(journal);
        if (QFileInfo::exists(from) && !move(from, aside + QLatin1String(journal)))
            QFile::remove(from);  // a journal that stays would be applied to the new file
    }
    return aside;
}

QString DamagedKeptAsideText(const QString& path, const QString& damage, const QString& aside)
{
    return _("The database \"%1\" is damaged (%2). It was kept as \"%3\" and is fetched again.")
        .arg(QDir::toNativeSeparators(path), damage, QDir::toNativeSeparators(aside));
}
