#pragma once
#include "storage/SqlDb.h"
#include <QString>
#include <QStringList>
#include <memory>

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
};
