/*
 * Runs the main database manager against real SQLite files in temporary folders. Constructing a
 * TMainDBManager is the whole operation under test: it creates or migrates main.db, or throws. The
 * tests therefore prepare the folder first, often with the old layout written by WriteOldLayout,
 * then construct a manager and read the result through a separate TSqlDb connection. Success is
 * judged by tables, column counts, rows and the stored MainDBVer. Failure is judged by the
 * exception's text and by the file keeping its former content.
 */
#include "core/FileError.h"
#include "fixtures/TestPaths.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Sorted by name, so a literal list compared with the result must be alphabetical too. SQLite's
// own tables are left out, since their presence depends on the schema and not on the manager.
QStringList UserTables(TSqlDb& db)
{
    QStringList names;
    TSqlQuery q = db.Query(QStringLiteral(
        "select name from sqlite_master where type='table' and name not like 'sqlite_%' order by name"));
    while (q.Next())
        names << q.Text(0);
    return names;
}

// An absent row gives a marker text, so a comparison with an expected value fails visibly and
// shows the reason in the test output.
QString Setting(TSqlDb& db, const QString& name)
{
    TSqlQuery q = db.Query(QStringLiteral("select SettingValue from Settings where SettingName=:n"));
    q.Bind(":n", name);
    return q.Next() ? q.Text(0) : QStringLiteral("<missing>");
}

// The index is looked up by its exact name because the UNIQUE constraint on SettingName already
// makes SQLite add an automatic index, which must not count here.
bool HasSettingsIndex(TSqlDb& db)
{
    return db.Scalar(QStringLiteral("select count(*) from sqlite_master where type='index' and "
                                     "name='Settings_SettingName_idx' and tbl_name='Settings'"))
               .toInt() == 1;
}

// Tables as an installation of an older program version left them: fewer columns, no
// Applets and NoteAppearances.
void WriteOldLayout(TSqlDb& db, const QString& version)
{
    db.Exec(QStringLiteral(
        "CREATE TABLE \"Devices\"(\"DevID\" INTEGER PRIMARY KEY NOT NULL,\"SerialNo\" TEXT,\"Name\" TEXT,"
        "\"NetSrvAct\" INTEGER,\"NetAutoLDL\" INTEGER,\"NetDLPlan\" TEXT,\"LastDLTime\" TEXT,\"NetIP\" TEXT,"
        "\"NetPort\" INTEGER,\"AddTime\" TEXT,\"DelTime\" TEXT);"
        "CREATE TABLE \"Groups\" (\"GroupID\" INTEGER PRIMARY KEY NOT NULL,\"DevID\" INTEGER NOT NULL,\"Num\" INTEGER,"
        "\"Name\" TEXT,\"Desc\" TEXT);"
        "CREATE TABLE \"Logs\" (\"LogID\" INTEGER PRIMARY KEY NOT NULL,\"GroupID\" INTEGER NOT NULL,\"Num\" INTEGER,"
        "\"LogName\" TEXT,\"LogDesc\" TEXT,\"BreakTime\" REAL,\"CommonScale\" INTEGER);"
        "CREATE TABLE \"Channels\" (\"ChID\" INTEGER PRIMARY KEY NOT NULL,\"LogID\" INTEGER NOT NULL,\"Num\" INTEGER,"
        "\"Name\" TEXT,\"Mode\" INTEGER,\"Unit\" TEXT);"
        "CREATE TABLE \"Settings\"(\"SettingName\" TEXT UNIQUE NOT NULL,\"SettingValue\" TEXT);"));
    // The inserts name no columns, so the values must follow the order of the tables above and
    // fill each column. The ids have gaps (7, 12, 3, 4, 9), so a copy that renumbers rows would be
    // noticed. The doubled quote stores SN'01. The degree sign and the C are separate literals
    // because C is a hex digit and would otherwise be read as part of the escape.
    db.Exec(QString::fromUtf8(
        "INSERT INTO Devices VALUES(7,'SN''01','Boiler \xC3\xA9',1,0,'0 0 * * * * *','2012-05-17 10:20:30.000',"
        "'10.0.0.5',8080,'2011-01-01 00:00:00.000',NULL);"
        "INSERT INTO Devices VALUES(12,'SN02','Second',0,1,NULL,NULL,'10.0.0.6',80,NULL,NULL);"
        "INSERT INTO Groups VALUES(3,7,1,'Group one','A \"quoted\" description');"
        "INSERT INTO Logs VALUES(4,3,0,'g1_2012_05_17_10_20_30','Log text',60.5,1);"
        "INSERT INTO Channels VALUES(9,4,2,'Temperature',1,'\xC2\xB0" "C');"
        "INSERT INTO Settings VALUES('Lang','pl');"));
    // A null string and an empty one differ here: null writes no MainDBVer row, while "" writes a
    // row with empty text. Testing isEmpty() instead would merge the two cases.
    if (!version.isNull()) {
        TSqlQuery q = db.Query(QStringLiteral("INSERT INTO Settings VALUES('MainDBVer',:v)"));
        q.Bind(":v", version);
        q.Exec();
    }
}

TEST(MainDB, FreshFolderGetsAllTablesAndVersion)
{
    TTestDir tmp;
    // None of the three nested folders exists yet, so the manager has to create the whole path.
    const QString bases = tmp.file(QStringLiteral("deep/er/bases"));
    {
        // The block destroys the manager before the file is read, so the checks see what it left
        // on disk.
        TMainDBManager m(bases);
        EXPECT_EQ(m.DBPath(), QDir(bases).filePath(QStringLiteral("main.db")));
    }
    TSqlDb db(QDir(bases).filePath(QStringLiteral("main.db")), TSqlDb::ReadOnly);
    EXPECT_EQ(UserTables(db), (QStringList{"Applets", "Channels", "Devices", "Groups", "Logs", "NoteAppearances",
                                           "Settings"}));
    EXPECT_EQ(Setting(db, QStringLiteral("MainDBVer")), QStringLiteral("9"));
    EXPECT_TRUE(HasSettingsIndex(db));
    EXPECT_EQ(db.TableColumns(QStringLiteral("Devices")).size(), 18);

    // Defaults of the current layout hold for rows added later.
    {
        TSqlDb rw(QDir(bases).filePath(QStringLiteral("main.db")), TSqlDb::ReadWrite);
        rw.Exec(QStringLiteral("insert into Devices(SerialNo) values('X'); insert into Applets(ID) values(1);"));
        // In SQL, joining with NULL gives NULL, so this one comparison fails if any of the four
        // defaults is missing: 1, 1, 1 and [Unknown] give 111[Unknown].
        EXPECT_EQ(rw.Scalar(QStringLiteral("select Checked || Active || NetCMAct || Name from Devices")).toString(),
                  QStringLiteral("111[Unknown]"));
        EXPECT_EQ(rw.Scalar(QStringLiteral("select URL from Applets")).toString(), QStringLiteral("about:blank"));
    }
    // A second construction keeps what is there.
    TMainDBManager again(bases);
    EXPECT_EQ(again.StoredVersion(), 9);
    TSqlDb check(QDir(bases).filePath(QStringLiteral("main.db")), TSqlDb::ReadOnly);
    // The row added above must still be there; tables made anew would give 0.
    EXPECT_EQ(check.Scalar(QStringLiteral("select count(*) from Devices")).toInt(), 1);
}

TEST(MainDB, MigrationKeepsEveryRowAndFillsNewColumnsWithDefaults)
{
    TTestDir tmp;
    const QString path = tmp.file(QStringLiteral("main.db"));
    {
        TSqlDb db(path);
        WriteOldLayout(db, QString());  // no MainDBVer row at all: version -1
    }
    TMainDBManager m(tmp.path());
    TSqlDb db(path, TSqlDb::ReadOnly);
    // The five old tables plus Applets and NoteAppearances, which the old layout lacks.
    EXPECT_EQ(UserTables(db).size(), 7);
    EXPECT_FALSE(db.TableExists(QStringLiteral("Devices_old")));
    // Every table now has the layout of a fresh database.
    const QString freshDir = tmp.file(QStringLiteral("fresh"));
    // This manager works in a subfolder with its own main.db, so its database serves as the
    // reference without touching the migrated one.
    TMainDBManager freshManager(freshDir);
    TSqlDb fresh(TMainDBManager::DBPathOf(freshDir), TSqlDb::ReadOnly);
    for (const QString& table : TMainDBManager::TableNames())
        EXPECT_EQ(db.TableColumns(table), fresh.TableColumns(table)) << table.toStdString();

    TSqlQuery dev = db.Query(QStringLiteral(
        "select DevID,SerialNo,Name,NetPort,NetDLPlan,LastDLTime,Checked,Active,NetCMAct,NetAskDomain "
        "from Devices order by DevID"));
    ASSERT_TRUE(dev.Next());
    EXPECT_EQ(dev.Int(0), 7);
    EXPECT_EQ(dev.Text(1), QStringLiteral("SN'01"));
    EXPECT_EQ(dev.Text(2), QString::fromUtf8("Boiler \xC3\xA9"));
    EXPECT_EQ(dev.Int(3), 8080);
    EXPECT_EQ(dev.Text(4), QStringLiteral("0 0 * * * * *"));
    EXPECT_EQ(dev.Text(5), QStringLiteral("2012-05-17 10:20:30.000"));
    // The old Devices table has none of the next four columns, so these values can only be the
    // defaults of the new layout.
    EXPECT_EQ(dev.Int(6), 1);
    EXPECT_EQ(dev.Int(7), 1);
    EXPECT_EQ(dev.Int(8), 1);
    EXPECT_EQ(dev.Int(9), 0);
    ASSERT_TRUE(dev.Next());
    EXPECT_EQ(dev.Int(0), 12);
    EXPECT_FALSE(dev.Next());

    // The old Groups table has no CommonScale, so the 2 is a default. The 1 written by
    // WriteOldLayout belongs to the column of the same name in Logs.
    EXPECT_EQ(db.Scalar(QStringLiteral("select Desc || '/' || CommonScale from Groups where GroupID=3")).toString(),
              QStringLiteral("A \"quoted\" description/2"));
    EXPECT_EQ(db.Scalar(QStringLiteral("select LogName || '/' || Checked from Logs where LogID=4")).toString(),
              QStringLiteral("g1_2012_05_17_10_20_30/1"));
    EXPECT_EQ(db.Scalar(QStringLiteral("select Unit || '/' || ChartManRng from Channels where ChID=9")).toString(),
              QString::fromUtf8("\xC2\xB0" "C/0"));
    EXPECT_EQ(Setting(db, QStringLiteral("Lang")), QStringLiteral("pl"));
    EXPECT_EQ(Setting(db, QStringLiteral("MainDBVer")), QStringLiteral("9"));
    EXPECT_TRUE(HasSettingsIndex(db));
}

// Applets came with version 7, NoteAppearances with 8: below those versions the tables are only
// created, from those on they are migrated like the others.
TEST(MainDB, YoungerTablesAreMigratedOnlyFromTheirVersionOn)
{
    struct Case {
        const char* version;
        bool appletsMigrated;
        bool notesMigrated;
    };
    // Empty and non-numeric versions must act like one below 7. The values 6, 7 and 8 test both
    // sides of each threshold: at 7 only Applets is migrated, at 8 both tables are.
    const Case cases[] = {{"", false, false}, {"abc", false, false}, {"6", false, false},
                          {"7", true, false}, {"8", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TTestDir tmp;
        {
            TSqlDb db(tmp.file(QStringLiteral("main.db")));
            WriteOldLayout(db, QString::fromLatin1(c.version));
            // Each with one column less than now, and one row.
            db.Exec(QStringLiteral(
                "CREATE TABLE \"Applets\" (\"ID\" INTEGER UNIQUE,\"Name\" TEXT);"
                "INSERT INTO Applets VALUES(1,'Panel');"
                "CREATE TABLE \"NoteAppearances\"(\"ID\" INTEGER UNIQUE NOT NULL,\"Name\" TEXT,\"Shape\" INTEGER,"
                "\"BorderW\" INTEGER,\"BorderRnd\" INTEGER,\"LineColor\" INTEGER,\"BkColor\" INTEGER,\"FontColor\" INTEGER);"
                "INSERT INTO NoteAppearances VALUES(4,'Alarm',1,2,3,255,0,0);"));
        }
        TMainDBManager m(tmp.path());
        TSqlDb db(tmp.file(QStringLiteral("main.db")), TSqlDb::ReadOnly);
        // A migrated Applets gains URL and goes from 2 columns to 3. Below version 7 the table
        // already exists, so creating it changes nothing and it stays at 2.
        EXPECT_EQ(db.TableColumns(QStringLiteral("Applets")).size(), c.appletsMigrated ? 3 : 2);
        EXPECT_EQ(db.TableColumns(QStringLiteral("NoteAppearances")).size(), c.notesMigrated ? 9 : 8);
        EXPECT_EQ(db.Scalar(QStringLiteral("select Name from Applets")).toString(), QStringLiteral("Panel"));
        EXPECT_EQ(db.Scalar(QStringLiteral("select Name from NoteAppearances where ID=4")).toString(),
                  QStringLiteral("Alarm"));
        EXPECT_EQ(Setting(db, QStringLiteral("MainDBVer")), QStringLiteral("9"));
    }
}

// Checks that the migration is all or nothing: tables converted before the failing one must return
// to their old form, and the stored version must not advance.
TEST(MainDB, FailedMigrationLeavesTheOldDatabaseAsItWas)
{
    TTestDir tmp;
    const QString path = tmp.file(QStringLiteral("main.db"));
    {
        TSqlDb db(path);
        WriteOldLayout(db, QStringLiteral("5"));
        // A column the present layout does not have: the copy of Channels cannot succeed.
        db.Exec(QStringLiteral("ALTER TABLE Channels ADD COLUMN \"Legacy\" TEXT;"));
    }
    try {
        TMainDBManager m(tmp.path());
        // FAIL() records the failure and returns from the test without throwing, so the handler
        // below cannot swallow it.
        FAIL() << "the migration should have failed";
    } catch (const ESqlError& e) {
        EXPECT_TRUE(e.Text().contains(QDir::toNativeSeparators(path))) << e.what();
        EXPECT_TRUE(e.Text().contains(QStringLiteral("Legacy"))) << e.what();
    }
    TSqlDb db(path, TSqlDb::ReadOnly);
    // Neither the two younger tables nor any helper table may remain after the failure.
    EXPECT_EQ(UserTables(db), (QStringList{"Channels", "Devices", "Groups", "Logs", "Settings"}));
    EXPECT_EQ(db.TableColumns(QStringLiteral("Devices")).size(), 11);  // Devices came before and is back as it was
    EXPECT_EQ(db.Scalar(QStringLiteral("select count(*) from Devices")).toInt(), 2);
    EXPECT_EQ(Setting(db, QStringLiteral("MainDBVer")), QStringLiteral("5"));
}

TEST(MainDB, ErrorsNameTheFileOrFolder)
{
    TTestDir tmp;
    // A data folder below a plain file cannot be created.
    QFile plain(tmp.file(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("x");
    plain.close();
    const QString below = tmp.file(QStringLiteral("plain/bases"));
    try {
        TMainDBManager m(below);
        FAIL() << "no error for a folder that cannot be created";
    } catch (const EFileError& e) {
        // Path() is compared with the path as it was passed in, whereas the message text shows it
        // with the platform's separators.
        EXPECT_EQ(e.Path(), below);
        EXPECT_TRUE(e.Text().contains(QDir::toNativeSeparators(below))) << e.what();
    }

    // A main.db that is not a database.
    const QString junkDir = tmp.file(QStringLiteral("junk"));
    QDir().mkpath(junkDir);
    QFile junk(QDir(junkDir).filePath(QStringLiteral("main.db")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The content must not be empty, because SQLite accepts a zero-length file as a new database.
    // These bytes lack the SQLite header, so the file is rejected.
    junk.write(QByteArray(4096, 'z'));
    junk.close();
    try {
        TMainDBManager m(junkDir);
        FAIL() << "no error for a file that is not a database";
    } catch (const ESqlError& e) {
        EXPECT_TRUE(e.Text().contains(QDir::toNativeSeparators(junk.fileName()))) << e.what();
    }
    QFile check(junk.fileName());
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    // The rejected file must keep its bytes; it may not be replaced by a new database.
    EXPECT_EQ(check.readAll(), QByteArray(4096, 'z'));
}

TEST(MainDB, LockedDatabaseGivesAnErrorNamingIt)
{
    TTestDir tmp;
    const QString path = tmp.file(QStringLiteral("main.db"));
    {
        TSqlDb db(path);
        WriteOldLayout(db, QStringLiteral("5"));
    }
    TSqlDb holder(path);
    // The exclusive transaction stays open on this connection, and SQLite enforces its locks
    // between connections of one process too, so no second program is needed.
    holder.Exec(QStringLiteral("BEGIN EXCLUSIVE"));
    try {
        TMainDBManager m(tmp.path());
        FAIL() << "no error while another connection holds the file";
    } catch (const ESqlError& e) {
        EXPECT_TRUE(e.Text().contains(QDir::toNativeSeparators(path))) << e.what();
        EXPECT_TRUE(e.Text().contains(QStringLiteral("locked"))) << e.what();
    }
    holder.Rollback();
    // The holder itself changed nothing, so version 5 shows that the refused attempt left no
    // trace.
    EXPECT_EQ(Setting(holder, QStringLiteral("MainDBVer")), QStringLiteral("5"));
    TMainDBManager later(tmp.path());  // the whole migration runs again once the file is free
    EXPECT_EQ(later.StoredVersion(), 9);
}

}  // namespace
