#pragma once
#include "storage/SqlDb.h"
#include <QString>
#include <QStringList>
#include <memory>
#include <QList>

class QLockFile;
class TCommonDevice;
class TGroup;
class TGroupLog;
class TChannel;

// The main database "main.db" of a data folder: devices, the user's edits of groups, logs and
// channels, applets, settings and note types.
//
// A manager is made for one batch of work: construct it (which brings the schema up to date),
// call what is needed, free it. Construction creates the data folder when missing, opens (or
// creates) main.db and migrates older layouts; any failure raises (EFileError for the folder,
// ESqlError naming main.db for the database) and leaves the database as it was.
//
// Thread: the thread that made it; it owns its one connection, which nothing else shares.
class TMainDBManager {
public:
    // The schema version this program writes into the Settings row "MainDBVer".
    static constexpr int CurrentVersion = 9;

    explicit TMainDBManager(const QString& basesDir);
    ~TMainDBManager();
    TMainDBManager(const TMainDBManager&) = delete;
    TMainDBManager& operator=(const TMainDBManager&) = delete;

    const QString& BasesDir() const { return m_basesDir; }
    QString DBPath() const;                     // BasesDir + "main.db"
    static QString DBPathOf(const QString& basesDir);

    // The tables of main.db in the order they are created and migrated.
    static const QStringList& TableNames();
    // The CREATE TABLE statement of one of those tables (without the Settings index).
    static QString CreateStatement(const QString& table);
    static QString SettingsIndexStatement();

    // The stored schema version: "MainDBVer" as a number, -1 when missing, empty, not a
    // number or when the Settings table does not exist yet.
    int StoredVersion();

    // An existing main.db that is empty or damaged is kept aside as
    // "main.db.damaged-<yyyyMMdd-hhmmss>", a new one is made, and the device folders of the
    // data folder are registered again from their own databases (serial number, name and
    // address as the device reported it). Returns the text that tells the user; empty when
    // main.db was sound or missing. Raises EFileError when the file cannot be moved.
    static QString RenewIfDamaged(const QString& basesDir);

    // Programs starting together on one data folder check and make main.db one at a time:
    // a file another one is still making (empty until its first commit) is never taken for a
    // damaged one. The lock "~setup.lock" in the data folder is held while main.db is checked
    // and made; LockForSetUp waits for another holder (one that died is taken over) and raises
    // EFileError naming the lock file when it cannot be had.
    static QString SetUpLockPath(const QString& basesDir);
    static std::unique_ptr<QLockFile> LockForSetUp(const QString& basesDir);

private:
    void UpgradeSchema();

protected:
    // The connection on main.db, opened on first use after CloseDb().
    TSqlDb& Db();
    void CloseDb();

    QString m_basesDir;
    std::unique_ptr<TSqlDb> m_db;

public:
    // --- configuration rows ---
    // The user's edits of devices, groups, logs and channels and the applet links. Rows are
    // addressed by key expressions built from the item's path (serial > group > log name >
    // channel); saving an item saves its parents first so that those expressions resolve.
    // Update-or-insert by OldSerialNo (empty: the device's own serial number).
    void SaveDevice(const TCommonDevice* device, const QString& oldSerialNo = QString());
    void SaveGroup(const TGroup* group);
    void SaveLog(const TGroupLog* log);
    void SaveChannel(const TChannel* channel);  // nothing for a channel without a log
    // Fill the item from its row when there is one (true); the loads close the connection.
    bool LoadDevice(TCommonDevice* device);
    bool LoadGroup(TGroup* group);
    bool LoadLog(TGroupLog* log);
    bool LoadChannel(TChannel* channel);
    // Names of the logs the user unchecked on a checked, active device.
    QStringList GetUncheckedLogNames(const QString& serialNo);
    struct TAppletRow {
        int ID = 0;
        QString Name;
        QString URL;
    };
    QList<TAppletRow> LoadApplets();
    void SaveApplet(const TAppletRow& applet);
    void DeleteApplet(int id);
    // Loads keep the connection open for the next call (a loader doing many lookups).
    bool KeepConnection = false;
    // Key expressions (texts with single quotes doubled).
    static QString DeviceKeySQL(const QString& serialNo);
    static QString GroupKeySQL(const QString& serialNo, int groupNum);
    static QString LogKeySQL(const QString& serialNo, int groupNum, const QString& logName);
    static QString ChannelKeySQL(const QString& serialNo, int groupNum, const QString& logName, int channelNum);
};
