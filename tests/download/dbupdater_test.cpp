// The merge of converted databases into a device folder, on real SQLite files made with the
// program's own layouts.
#include "comm/DBUpdater.h"
#include "config/DevConfLst.h"
#include "fixtures/LocalCopyCheck.h"
#include "fixtures/TestPaths.h"
#include "storage/DBManager.h"
#include "storage/LogDbSchema.h"
#include "storage/SqlDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

QStringList Rows(const QString& file, const QString& sql) { return DbRows(file, sql); }

QString MakeLogDb(const QString& file, const QStringList& extra)
{
    TSqlDb db(file);
    CreateLogDb(db);
    for (const QString& s : extra)
        db.Exec(s);
    return file;
}

QString MakePartDb(const QString& file, qint64 firstId, qint64 lastId)
{
    TSqlDb db(file);
    CreatePartDb(db, 1);
    for (qint64 id = firstId; id <= lastId; ++id) {
        db.Exec(QStringLiteral("insert into samples values(%1, %2);").arg(id).arg(id * 0.5));
        db.Exec(QStringLiteral("insert into timestamp values(%1, '2024-03-01 08:00:%2.000');").arg(id).arg(id % 60, 2, 10, QLatin1Char('0')));
    }
    db.Exec(QStringLiteral("insert into samples_raster values(%1, 1.0);").arg(firstId));
    return file;
}

TEST(DBUpdater, CopyChunkSizes)
{
    struct Case { qint64 total, chunk; };
    for (const Case& c : {Case{1000, 1000}, Case{131071, 65536}, Case{131072, 65536}, Case{104857600, 1048576},
                          Case{104857601, 1048576}, Case{500000000, 1048576}, Case{52494336, 557056}}) {
        EXPECT_EQ(CopyChunkSize(c.total), c.chunk) << c.total;
    }
}

TEST(DBUpdater, NewestPartMergedOtherPartsReplacedMissingSourceSkipped)
{
    TTestDir dir;
    const QString work = dir.file("work"), dev = dir.file("dev");
    QDir().mkpath(work);
    QDir().mkpath(dev);
    TDBUpdater u;
    u.Kind = TDBUpdater::dkPart;

    // The newest part: rows 1..10 held, the device sent 8..15 again and new: each id once.
    u.Source = MakePartDb(QDir(work).filePath("part3.db"), 8, 15);
    u.Dest = MakePartDb(QDir(dev).filePath("part3.db"), 1, 10);
    u.Merge = true;
    u.Update();
    EXPECT_EQ(Rows(u.Dest, "select count(*), min(id), max(id), count(distinct id) from samples"), QStringList{"15|1|15|15"});
    EXPECT_EQ(Rows(u.Dest, "select count(*) from timestamp"), QStringList{"15"});
    EXPECT_EQ(Rows(u.Dest, "select id from samples_raster order by id"), (QStringList{"1", "8"}));

    // Another part held locally is replaced whole by its new copy.
    u.Source = MakePartDb(QDir(work).filePath("part1.db"), 100, 104);
    u.Dest = MakePartDb(QDir(dev).filePath("part1.db"), 1, 50);
    u.Merge = false;
    u.Update();
    EXPECT_EQ(Rows(u.Dest, "select count(*), min(id) from samples"), QStringList{"5|100"});
    EXPECT_EQ(QDir(dev).entryList(QDir::Files), (QStringList{"part1.db", "part3.db"})) << "no temporary file is left";


    // Moved instead of copied when asked: the target is the source's file, the source is gone.
    u.Source = MakePartDb(QDir(work).filePath("part2.db"), 200, 202);
    u.Dest = MakePartDb(QDir(dev).filePath("part2.db"), 1, 50);
    u.MoveSource = true;
    u.Update();
    u.MoveSource = false;
    EXPECT_EQ(Rows(u.Dest, "select count(*), min(id) from samples"), QStringList{"3|200"});
    EXPECT_FALSE(QFileInfo::exists(u.Source));

    // A part whose fetch failed has no converted file: nothing happens.
    u.Source = QDir(work).filePath("part7.db");
    u.Dest = QDir(dev).filePath("part7.db");
    u.Update();
    EXPECT_EQ(u.SourceSize, -1);
    EXPECT_FALSE(QFileInfo::exists(u.Dest));

    // A new log folder is made and the file copied.
    u.Source = QDir(work).filePath("part1.db");
    u.Dest = QDir(dev).filePath("g0_2024_03_01_08_00_00/part1.db");
    u.Merge = true;
    u.Update();
    EXPECT_EQ(Rows(u.Dest, "select count(*) from samples"), QStringList{"5"});
}

// Downloads and imports skip a part only when it is complete on both sides; the local side is
// read from a real log.db as the callers read it.
TEST(DBUpdater, PartCompleteOnBothSidesNeedsTheLocalFileAndBothEnds)
{
    TTestDir dir;
    const QString local = dir.file("g0_2024_03_01_08_00_00");
    QDir().mkpath(local);
    MakeLogDb(QDir(local).filePath(LogDbName),
              {"insert into log_files values(1, 0, '2024-03-01 08:00:00.000', '2024-03-01 09:00:00.000');",
               "insert into log_files values(2, 1, '2024-03-01 09:00:00.000', '2024-03-01 10:00:00.000');",
               "insert into log_files values(3, 2, '2024-03-01 10:00:00.000', '2024-03-01 11:00:00.000');",
               "insert into log_files values(4, 3, '2024-03-01 11:00:00.000', 'NULL');"});
    for (int part : {0, 2, 3, 4})
        MakePartDb(QDir(local).filePath(PartDbName(part)), 1, 2);
    TPartHeaders headers;
    TDBManager::ListPartHeaders(local, &headers);

    const double end = EncodeDateTime(2024, 3, 1, 12, 0, 0, 0);
    struct Case {
        int part;
        double sourceEnd;
        bool complete;
    };
    for (const Case& c : {Case{0, end, true},    // file and both ends there
                          Case{1, end, false},   // the local file is missing
                          Case{2, 0, false},     // still recording at the source
                          Case{3, end, false},   // still recording in the local copy
                          Case{4, end, false}})  // file there, but not listed locally
        EXPECT_EQ(PartCompleteOnBothSides(local, c.part, c.sourceEnd, headers), c.complete) << c.part;
}

TEST(DBUpdater, LogDatabaseMergeKeepsLocalIdsAndUpgradesTenColumnGroupSettings)
{
    TTestDir dir;
    const QString src = MakeLogDb(dir.file("src.db"), {
        "insert into log_files values(0, 1, '2024-03-01 08:01:00.000', '2024-03-01 08:02:00.000');",
        "insert into log_files values(1, 2, '2024-03-01 08:02:00.000', 'NULL');",
        "insert into group_settings (name, start_date, base_trigger, alt_trigger) values('new', '2024-03-02 00:00:00.000', 3, 4);",
        "insert into chan_conf (num, name, mode, unit) values(0, 'Flow', 1, 'm3/h');",
        "insert into event_log values(5, '2024-03-01 08:01:00.000', 2, 'b');",
    });
    // A log database of the older layout: group_settings without alt_trigger.
    const QString dst = MakeLogDb(dir.file("dst.db"), {
        "drop table group_settings;",
        "create table group_settings(name TEXT, start_date DATETIME, end_date DATETIME, description TEXT, log_period FLOAT, "
        "alt_log_period FLOAT, log_type INTEGER, chan_cnt INTEGER, log_xml_conf blob, base_trigger INTEGER);",
        "insert into group_settings (name, start_date, base_trigger) values('old', '2024-03-01 00:00:00.000', 7);",
        "insert into log_files values(40, 1, '2024-03-01 08:01:00.000', 'NULL');",
        "insert into log_files values(41, 0, '2024-03-01 08:00:00.000', '2024-03-01 08:01:00.000');",
        "insert into chan_conf (num, name, mode, unit) values(0, 'old name', 1, 'x');",
        "insert into event_log values(4, '2024-03-01 08:00:30.000', 2, 'a');",
        "insert into event_log values(5, '2024-03-01 08:01:00.000', 2, 'b');",
    });
    TDBUpdater u;
    u.Source = src;
    u.Dest = dst;
    u.Kind = TDBUpdater::dkLog;
    u.Merge = true;
    u.Update();
    // Part 1 keeps its local id and gets its end; part 2 is new; part 0 stays.
    EXPECT_EQ(Rows(dst, "select part_number, end_date from log_files order by part_number"),
              (QStringList{"0|2024-03-01 08:01:00.000", "1|2024-03-01 08:02:00.000", "2|NULL"}));
    EXPECT_EQ(Rows(dst, "select id from log_files where part_number = 1"), QStringList{"40"});
    TSqlDb db(dst, TSqlDb::ReadOnly);
    EXPECT_EQ(db.TableColumns("group_settings").size(), 11);
    // The row of the older table is carried over, the new one added.
    EXPECT_EQ(Rows(dst, "select name, base_trigger, alt_trigger from group_settings order by start_date"),
              (QStringList{"old|7|", "new|3|4"}));
    EXPECT_EQ(Rows(dst, "select name, unit from chan_conf"), QStringList{"Flow|m3/h"});
    EXPECT_EQ(Rows(dst, "select id from event_log order by id"), (QStringList{"4", "5"}));
}

// The older table is copied by column name: one whose columns stand in another order keeps
// every value in its own column.
TEST(DBUpdater, TenColumnGroupSettingsAreCopiedByColumnName)
{
    TTestDir dir;
    const QString src = MakeLogDb(dir.file("src.db"), {});
    const QString dst = MakeLogDb(dir.file("dst.db"), {
        "drop table group_settings;",
        "create table group_settings(start_date DATETIME, base_trigger INTEGER, name TEXT, end_date DATETIME, "
        "description TEXT, log_period FLOAT, alt_log_period FLOAT, log_type INTEGER, chan_cnt INTEGER, log_xml_conf blob);",
        "insert into group_settings (name, start_date, base_trigger, log_period, chan_cnt) "
        "values('old', '2024-03-01 00:00:00.000', 7, 2.5, 4);",
    });
    TDBUpdater u;
    u.Source = src;
    u.Dest = dst;
    u.Kind = TDBUpdater::dkLog;
    u.Merge = true;
    u.Update();
    EXPECT_EQ(Rows(dst, "select name, start_date, base_trigger, log_period, chan_cnt, alt_trigger from group_settings"),
              QStringList{"old|2024-03-01 00:00:00.000|7|2.5|4|"});
}

TEST(DBUpdater, DeviceDatabaseListsOnlyFetchedLogs)
{
    TTestDir dir;
    const QString work = dir.file("work"), dev = dir.file("dev");
    QDir().mkpath(work);
    const QString src = QDir(work).filePath("main_log.db");
    {
        TSqlDb db(src);
        CreateDeviceMainDb(db);
        db.Exec("insert into logs values(0, 0, 'g0_2024_03_01_08_00_00', '2024-03-01 08:00:00.000', '2024-03-01 09:00:00.000');");
        db.Exec("insert into logs values(1, 0, 'g0_2024_03_01_10_00_00', '2024-03-01 10:00:00.000', 'NULL');");
        db.Exec("insert into logs values(2, 1, 'g1_2024_03_01_10_00_00', '2024-03-01 10:00:00.000', 'NULL');");
        db.Exec("insert into const_dev_info values(1, 'serial_no', 'SIM000001');");
        db.Exec("insert into event_log values(1, '2024-03-01 08:00:00.000', 1, 'Dev started');");
    }
    TDBUpdater u;
    u.Source = src;
    u.Dest = QDir(dev).filePath("main_log.db");
    u.Kind = TDBUpdater::dkDevice;
    u.Merge = true;
    u.LogNames = QStringList{"g0_2024_03_01_10_00_00", "it's"};
    u.Update();  // no device folder yet: copied, emptied, refilled with the fetched logs
    EXPECT_EQ(Rows(u.Dest, "select log_name, end_date from logs"), QStringList{"g0_2024_03_01_10_00_00|NULL"});
    EXPECT_EQ(Rows(u.Dest, "select property_value from const_dev_info"), QStringList{"SIM000001"});
    EXPECT_EQ(Rows(u.Dest, "select count(*) from event_log"), QStringList{"1"});

    // A log fetched again is written anew: its description goes; the others stay as they were.
    {
        TSqlDb db(u.Dest, TSqlDb::ReadWrite);
        db.Exec("update logs set descr = 'mine';");
    }
    {
        TSqlDb db(src, TSqlDb::ReadWrite);
        db.Exec("update logs set end_date = '2024-03-01 11:00:00.000' where id = 1;");
        db.Exec("insert into event_log values(2, '2024-03-01 11:00:00.000', 1, 'Dev shutting down');");
    }
    u.LogNames = QStringList{"g1_2024_03_01_10_00_00"};
    u.Update();
    EXPECT_EQ(Rows(u.Dest, "select log_name, end_date, descr from logs order by log_name"),
              (QStringList{"g0_2024_03_01_10_00_00|NULL|mine", "g1_2024_03_01_10_00_00|NULL|"}));
    EXPECT_EQ(Rows(u.Dest, "select count(*) from event_log"), QStringList{"2"});
    u.LogNames = QStringList{"g0_2024_03_01_10_00_00"};
    u.Update();
    EXPECT_EQ(Rows(u.Dest, "select end_date, descr from logs where log_name = 'g0_2024_03_01_10_00_00'"),
              QStringList{"2024-03-01 11:00:00.000|"});

    // Dropping a failed log or part touches nothing else; an unknown part changes nothing.
    TDBUpdater::DropLog(src, "g0_2024_03_01_08_00_00");
    EXPECT_EQ(Rows(src, "select count(*) from logs"), QStringList{"2"});
    const QString logDb = MakeLogDb(dir.file("log.db"), {"insert into log_files values(0, 0, '2024-03-01 08:00:00.000', 'NULL');"});
    TDBUpdater::DropPart(logDb, 5);
    EXPECT_EQ(Rows(logDb, "select count(*) from log_files"), QStringList{"1"});
    TDBUpdater::DropPart(logDb, 0);
    EXPECT_EQ(Rows(logDb, "select count(*) from log_files"), QStringList{"0"});
}

TEST(DBUpdater, CopyWithProgressReportsEveryChunkAndReplacesTheTarget)
{
    TTestDir dir;
    const QString src = dir.file("big.bin"), dst = dir.file("copy.bin");
    QByteArray bytes(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        QFile old(dst);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    std::vector<qint64> steps;
    CopyFileWithProgress(src, dst, [&](const TCopyProgress& p) {
        EXPECT_EQ(p.Total, bytes.size());
        EXPECT_DOUBLE_EQ(p.Percent, double(p.Copied) / p.Total * 100);
        steps.push_back(p.Copied);
    });
    const qint64 chunk = CopyChunkSize(bytes.size());
    ASSERT_EQ(qint64(steps.size()), (bytes.size() + chunk - 1) / chunk);
    EXPECT_EQ(steps.front(), chunk);
    EXPECT_EQ(steps.back(), bytes.size());
    QFile f(dst);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == bytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"big.bin", "copy.bin"}));
}

}  // namespace
