/*
 * Keeps main.db at the current table layout and replaces it when it is damaged. Constructing a
 * manager creates the folder and file if needed, reads the stored version and rebuilds older
 * tables by rename, create, copy and drop; the connection is then closed, and Db() opens it again
 * on demand. RenewIfDamaged tests the file, moves a bad one aside, constructs a manager to make a
 * new one and registers the device folders found beside it. LockForSetUp gives callers a lock to
 * hold around such work.
 */
#include "storage/MainDBManager.h"
#include "config/DevConfLst.h"
#include "core/FileError.h"
#include "core/Translate.h"
#include "storage/DBManager.h"
#include "storage/DbFileCheck.h"
#include "storage/LogDbSchema.h"
#include "storage/SqlFileError.h"
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace {
const QString kDevices = QStringLiteral("Devices");
const QString kGroups = QStringLiteral("Groups");
const QString kLogs = QStringLiteral("Logs");
const QString kChannels = QStringLiteral("Channels");
const QString kApplets = QStringLiteral("Applets");
const QString kSettings = QStringLiteral("Settings");
const QString kNoteAppearances = QStringLiteral("NoteAppearances");

// Quoting is needed for the migration's column lists: Groups has a column Desc, which is an SQL
// keyword and would be a syntax error bare. A quote inside a name is doubled, so a"b becomes
// "a""b".
QString QuotedIdent(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}
}

// The migration runs here, so an object that was constructed has a file with the current layout;
// if the folder or the database cannot be prepared, the constructor raises.
TMainDBManager::TMainDBManager(const QString& basesDir) : m_basesDir(basesDir)
{
    UpgradeSchema();
}

TMainDBManager::~TMainDBManager() = default;

// Static, so that the path can be had without constructing a manager, which would already create
// or migrate the file.
QString TMainDBManager::DBPathOf(const QString& basesDir)
{
    return QDir(basesDir).filePath(QStringLiteral("main.db"));
}

QString TMainDBManager::DBPath() const { return DBPathOf(m_basesDir); }

const QStringList& TMainDBManager::TableNames()
{
    static const QStringList names{kDevices, kGroups, kLogs, kChannels, kApplets, kSettings, kNoteAppearances};
    return names;
}

// UpgradeSchema runs this text twice for an older table: first to make sure the table exists, then
// to make the new layout after the rename. The copy names every column of the old table, so a
// column removed or renamed here would make the migration of files that still have it fail. An
// unknown table name gives an empty text, so a new entry in TableNames needs a branch here too.
QString TMainDBManager::CreateStatement(const QString& table)
{
    if (table == kDevices)
        return QStringLiteral(
            "CREATE TABLE IF NOT EXISTS \"Devices\"(\"DevID\" INTEGER PRIMARY KEY NOT NULL,\"SerialNo\" TEXT DEFAULT "
            "('[Unknown]'),\"Name\" TEXT DEFAULT ('[Unknown]'),\"NetSrvAct\" INTEGER DEFAULT (0),\"NetAutoLDL\" INTEGER "
            "DEFAULT (0),\"NetDLPlan\" TEXT,\"LastDLTime\" TEXT,\"NetCMAct\" INTEGER DEFAULT (1),\"NetAskDomain\" INTEGER "
            "DEFAULT (0),\"NetDomain\" TEXT,\"NetIP\" TEXT,\"NetPort\" INTEGER,\"MBID\" TEXT,\"MBAddr\" INTEGER,\"AddTime\" "
            "TEXT DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now','localtime')),\"DelTime\" TEXT,\"Checked\" INTEGER DEFAULT "
            "(1),\"Active\" INTEGER DEFAULT (1) );");
    if (table == kGroups)
        return QStringLiteral(
            "CREATE TABLE if not exists \"Groups\" (\"GroupID\" INTEGER PRIMARY KEY NOT NULL,\"DevID\" INTEGER NOT "
            "NULL,\"Num\" INTEGER,\"Name\" TEXT,\"Desc\" TEXT,\"CommonScale\" INTEGER DEFAULT (2) );");
    if (table == kLogs)
        return QStringLiteral(
            "CREATE TABLE if not exists \"Logs\" (\"LogID\" INTEGER PRIMARY KEY NOT NULL,\"GroupID\" INTEGER NOT "
            "NULL,\"Num\" INTEGER,\"LogName\" TEXT,\"LogDesc\" TEXT,\"BreakTime\" REAL,\"CommonScale\" "
            "INTEGER,\"Checked\" INTEGER DEFAULT (1) );");
    if (table == kChannels)
        return QStringLiteral(
            "CREATE TABLE if not exists \"Channels\" (\"ChID\" INTEGER PRIMARY KEY NOT NULL,\"LogID\" INTEGER NOT "
            "NULL,\"Num\" INTEGER,\"Name\" TEXT,\"Mode\" INTEGER,\"Unit\" TEXT,\"Format\" INTEGER,\"LabelON\" "
            "TEXT,\"LabelOFF\" TEXT,\"Expression\" TEXT,\"Precision\" TEXT,\"HiValue\" REAL,\"LoValue\" "
            "REAL,\"ChartManRng\" INTEGER DEFAULT (0),\"ChartMax\" REAL,\"ChartMin\" REAL,\"ChartColor\" INTEGER );");
    if (table == kApplets)
        return QStringLiteral(
            "CREATE TABLE IF NOT EXISTS \"Applets\" (\"ID\" INTEGER UNIQUE,\"Name\" TEXT,\"URL\" TEXT DEFAULT "
            "('about:blank') );");
    if (table == kSettings)
        return QStringLiteral(
            "CREATE TABLE IF NOT EXISTS \"Settings\"(\n\"SettingName\" TEXT UNIQUE NOT NULL,\n\"SettingValue\" TEXT );");
    if (table == kNoteAppearances)
        return QStringLiteral(
            "CREATE TABLE IF NOT EXISTS \"NoteAppearances\"(\n\"ID\" INTEGER UNIQUE NOT NULL,\n\"Name\" TEXT,\n\"Shape\" "
            "INTEGER,\n\"BorderW\" INTEGER,\n\"BorderRnd\" INTEGER,\n\"LineColor\" INTEGER,\n\"BkColor\" "
            "INTEGER,\n\"FontColor\" INTEGER,\n\"Offset\" TEXT );");
    return QString();
}

QString TMainDBManager::SettingsIndexStatement()
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS \"Settings_SettingName_idx\" on Settings (SettingName ASC);");
}

// Opens on first use and again after CloseDb, so a reference obtained before CloseDb must not be
// used after it.
TSqlDb& TMainDBManager::Db()
{
    if (!m_db)
        m_db = std::make_unique<TSqlDb>(DBPath(), TSqlDb::Create);
    return *m_db;
}

void TMainDBManager::CloseDb() { m_db.reset(); }

// Gives -1 when the Settings table, the MainDBVer row or a readable number is absent; -1 is below
// every version tested in UpgradeSchema, so such a file takes the full migration path. Calling
// this on a folder without main.db creates the file, because it goes through Db().
int TMainDBManager::StoredVersion()
{
    return WithFileNamed(DBPath(), [&] {
        if (!Db().TableExists(kSettings))
            return -1;
        TSqlQuery q = Db().Query(QStringLiteral("select SettingValue from Settings where SettingName=:SettingName;"));
        q.Bind(":SettingName", QStringLiteral("MainDBVer"));
        if (!q.Next())
            return -1;
        bool ok = false;
        const int v = q.Text(0).trimmed().toInt(&ok);
        return ok ? v : -1;
    });
}

void TMainDBManager::UpgradeSchema()
{
    if (!QDir().mkpath(m_basesDir) || !QFileInfo(m_basesDir).isDir())
        throw EFileError(_("Cannot create the data folder \"%1\".").arg(QDir::toNativeSeparators(m_basesDir)),
                         m_basesDir);

    const int version = StoredVersion();
    WithFileNamed(DBPath(), [&] {
        TSqlDb& db = Db();
        {
            TSqlTransaction transaction(db);
            for (const QString& table : TableNames()) {
                db.Exec(CreateStatement(table));
                if (table == kSettings)
                    db.Exec(SettingsIndexStatement());
                // A file that is already current only gets the tables it lacks; its existing rows
                // are not touched.
                if (version >= CurrentVersion)
                    continue;
                // These two tables are younger than the versions below; they were just made empty.
                if ((version < 7 && table == kApplets) || (version < 8 && table == kNoteAppearances))
                    continue;

                // Read while the table still has its own name, and in table order, because the
                // list is matched by position with SELECT * below. Columns that only the new
                // layout has are left out and take their defaults: a Logs table without Checked
                // would copy its seven columns and get Checked = 1 in each row.
                QStringList columns = db.TableColumns(table);
                for (QString& c : columns)
                    c = QuotedIdent(c);
                const QString old = QStringLiteral("%1_old").arg(table);
                // The rename frees the name; without it the IF NOT EXISTS in the next statement
                // would find the old table and change nothing.
                db.Exec(QStringLiteral("alter table '%1' rename to '%2';").arg(table, old));
                db.Exec(CreateStatement(table));
                db.Exec(QStringLiteral("INSERT INTO %1 (%2) SELECT * FROM %3;")
                            .arg(table, columns.join(QLatin1Char(',')), old));
                db.Exec(QStringLiteral("drop table '%1'").arg(old));
                // The index moved with the renamed table and went with it.
                if (table == kSettings)
                    db.Exec(SettingsIndexStatement());
            }
            // A failed commit rolls back (the transaction's scope ends) and raises, so the caller
            // never works on a half-migrated file and the next construction migrates again.
            transaction.Commit();
        }
        // Written only after the tables are committed. If the program stops in between, the old
        // version stays stored and the next construction repeats the migration, which copies the
        // already converted tables once more without loss. SettingName is unique, so "replace"
        // overwrites the earlier version row instead of adding a second one.
        if (version < CurrentVersion) {
            TSqlQuery q = db.Query(QStringLiteral("replace into Settings values(:SettingName,:SettingValue);"));
            q.Bind(":SettingName", QStringLiteral("MainDBVer"));
            q.Bind(":SettingValue", QString::number(CurrentVersion));
            q.Exec();
        }
    });
    CloseDb();
}

QString TMainDBManager::SetUpLockPath(const QString& basesDir)
{
    return QDir(basesDir).filePath(QStringLiteral("~setup.lock"));
}

// The returned object is the lock: destroying it releases the lock, so the caller has to keep it
// until the preparation is finished. The folder must exist beforehand, as the lock is a file
// inside it.
std::unique_ptr<QLockFile> TMainDBManager::LockForSetUp(const QString& basesDir)
{
    auto lock = std::make_unique<QLockFile>(SetUpLockPath(basesDir));
    lock->setStaleLockTime(0);  // only a holder that is gone makes it stale
    // Checking and making main.db takes a moment; a minute means the holder hangs.
    if (!lock->tryLock(60000))
        throw EFileError(_("The data folder could not be locked to prepare its main database: %1")
                             .arg(QDir::toNativeSeparators(lock->fileName())),
                         lock->fileName());
    return lock;
}

// An empty result means that nothing was replaced, either because the file is missing or because
// it passed the full test. A file that is merely busy is not moved: the ESqlError from
// DbFileDamage goes on to the caller.
QString TMainDBManager::RenewIfDamaged(const QString& basesDir)
{
    const QString path = DBPathOf(basesDir);
    if (!QFileInfo(path).isFile())
        return QString();
    const QString damage = DbFileDamage(path, true);
    if (damage.isEmpty())
        return QString();
    QString suffix = QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // SetDamagedAside deletes an existing target, so a free name is sought to preserve files kept
    // earlier in the same second. The section call cuts the previous counter off first: the second
    // name ends in "~2" and the third in "~3", not in "~2~3".
    for (int n = 2; QFileInfo::exists(path + suffix); ++n)
        suffix = suffix.section(QLatin1Char('~'), 0, 0) + QStringLiteral("~%1").arg(n);
    const QString aside = SetDamagedAside(path, suffix);
    QString text = _("The main database \"%1\" could not be used (%2). It was kept as \"%3\" and a new one was made.")
                       .arg(QDir::toNativeSeparators(path), damage, QDir::toNativeSeparators(aside));
    // Constructing the manager is what makes the new main.db with its tables. It has to come after
    // the move, which frees the path, and before the devices are registered.
    TMainDBManager fresh(basesDir);

    // The device folders carry their own identity: each is registered under its serial
    // number when that is also the folder's name.
    QStringList registered, refused;
    for (const QString& name : QDir(basesDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString dir = QDir(basesDir).filePath(name);
        // A folder without a device database is not a device folder and appears in neither list.
        if (!QFileInfo(QDir(dir).filePath(DeviceMainDbName)).isFile())
            continue;
        try {
            TDevice identity(dir, nullptr);
            identity.ReadIdentity(dir);
            // The name is compared first, so a folder called "1001 copy" that holds the device
            // 1001 is refused without being registered. A nonzero result of RegisterDeviceDir
            // counts as refused too.
            if (identity.SerialNo() == name && TDBManager(basesDir).RegisterDeviceDir(dir) == 0)
                registered << name;
            else
                refused << name;
        } catch (const ESqlError&) {
            refused << name;  // its own database is damaged as well
        }
    }
    // The old Devices rows, with NetIP and NetPort among their columns, went aside with the old
    // file, which is why the user is asked to enter the address settings again.
    if (!registered.isEmpty())
        text += QLatin1Char(' ') +
                _("The device folders %1 were registered again from their own databases; check and enter their address "
                  "settings again.")
                    .arg(registered.join(QStringLiteral(", ")));
    if (!refused.isEmpty())
        text += QLatin1Char(' ') + _("These folders could not be registered: %1.").arg(refused.join(QStringLiteral(", ")));
    return text;
}
