/*
 * Runs TDBManager against real SQLite files that TDeviceFolderBuilder lays out in a temporary
 * folder: sample parts, the log database, the device's main log database and main.db. Some calls
 * fill the log's model objects, others read or change rows, and many results are checked through
 * separate TSqlDb connections. Merging, registering and the row calls return 0 for success, 1 when
 * the database to open is missing and -1 when there is nothing to do or the input is refused.
 * ReadPartBounds and GetLastId give -1 for a missing file instead.
 */
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "storage/DBManager.h"
#include "storage/LogDbSchema.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A function, not a constant: day numbers need the date helpers initialised first.
TDateTime T0() { return EncodeDateTime(2012, 5, 17, 10, 0, 0, 0); }

// A device with one log in a model tree, so that managers find the log's folders.
struct TLogFixture {
    // Members are built in this order: the folder must exist before devices takes its path, and it
    // is destroyed last, after what uses it.
    TTestDir tmp;
    std::unique_ptr<TDeviceFolderBuilder> dev;
    TBuiltLog built;
    TDevices devices{tmp.path()};
    TGroupLog* log = nullptr;

    explicit TLogFixture(const TLogLayout& layout)
    {
        dev = std::make_unique<TDeviceFolderBuilder>(tmp.path(), "123456789");
        built = dev->AddLog(layout);
        log = devices.FindOrCreate("123456789")->Groups()->FindOrCreate(layout.group)->Logs()->FindOrCreate(built.name);
    }
};

TLogLayout SevenParts()
{
    // part p holds seconds 110p .. 110p+9; gaps of 100 s between parts
    TLogLayout s;
    s.start = T0();
    s.parts = 7;
    s.samplesPerPart = 10;
    // Ten samples one second apart take 10 s and the gap adds 100, hence the 110: part 2 covers
    // seconds 220 to 229 and part 3 starts at 330.
    s.partGap = 100;
    return s;
}

}  // namespace

// FindPartRange gives the first and last part that share time with the asked range, or -1 for both
// if none does. For 225 to 445, part 2 (220 to 229) and part 4 (440 to 449) are only partly
// covered and still belong to the range.
TEST(DBManager, FindPartRangeCases)
{
    TLogFixture f(SevenParts());
    TDBManager(f.tmp.path(), f.log).RefreshAllParts();
    ASSERT_EQ(f.log->Parts()->Count(), 7);
    EXPECT_TRUE(f.log->Parts()->AllPartsLoaded);
    struct Case { double from, to; int first, last; const char* what; };
    const Case cases[] = {
        {-100, -50, -1, -1, "before the first part"},
        {1000, 2000, -1, -1, "after the last part"},
        {230, 300, -1, -1, "in the gap between parts 2 and 3"},
        {225, 445, 2, 4, "inside part 2 to inside part 4"},
        {-10, 10000, 0, 6, "around everything"},
        {-10, 50, 0, 0, "from before the first part into the gap after it"},
        {300, 10000, 3, 6, "from a gap to after the last part"},
        {0, 9, 0, 0, "exactly the first part"},
        {669, 669, 6, 6, "the last sample"},
    };
    for (const Case& c : cases) {
        // No part has the number 99, so an output left unwritten fails the check.
        int first = 99, last = 99;
        TDBManager::FindPartRange(f.log->Parts(), AddSeconds(T0(), c.from), AddSeconds(T0(), c.to), first, last);
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(last, c.last) << c.what;
    }
    int first = 5, last = 5;
    TParts empty;
    TDBManager::FindPartRange(&empty, T0(), T0() + 1, first, last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
}

TEST(DBManager, PartBoundsComeFromTimedSamples)
{
    TLogLayout s = SevenParts();
    s.parts = 4;
    // Ids run on across parts, ten to each: part 0 holds 1 to 10 and part 2 holds 21 to 30. Part 0
    // thus loses the times at both its ends, and part 2 loses them all.
    s.untimedIds = {1, 10, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};  // part 2 has no timed sample
    TLogFixture f(s);
    TDBManager m(f.tmp.path(), f.log);
    TDateTime ft = -1, lt = -1;
    qint64 fi = -1, li = -1;
    EXPECT_EQ(m.ReadPartBounds(0, ft, lt, fi, li), 0);
    EXPECT_EQ(fi, 2);
    EXPECT_EQ(li, 9);
    EXPECT_EQ(TimeStampText(ft), "2012-05-17 10:00:01.000");
    EXPECT_EQ(TimeStampText(lt), "2012-05-17 10:00:08.000");
    // Reset so that the check below can tell whether the two failing calls wrote to it.
    ft = -1;
    EXPECT_EQ(m.ReadPartBounds(2, ft, lt, fi, li), -1);
    EXPECT_EQ(m.ReadPartBounds(9, ft, lt, fi, li), -1);  // no such file: outputs untouched
    EXPECT_EQ(ft, -1);

    m.RefreshAllParts();
    ASSERT_EQ(f.log->Parts()->Count(), 3);  // part 2 does not count
    EXPECT_FALSE(f.log->Parts()->Find(2));
    // The count is the span of ids, 40 - 2 + 1 = 39, so the ten ids of the skipped part 2 are
    // still in it.
    EXPECT_EQ(f.log->MeasCount(), 39);      // ids 2 .. 40
    EXPECT_EQ(f.log->Parts()->Find(1)->ID(), 2);

    TLogFixture g(SevenParts());
    // With part6.db gone only the first part can be read. Parts 1 to 5 are on disk but stay out of
    // the list, since only the two outer parts are asked for.
    QFile::remove(QDir(g.built.dir).filePath("part6.db"));
    TDBManager(g.tmp.path(), g.log).RefreshOuterParts(true);
    ASSERT_EQ(g.log->Parts()->Count(), 1);  // the last part lost its file
    EXPECT_EQ(g.log->Parts()->First()->PartNumber(), 0);
    EXPECT_TRUE(g.log->Parts()->OuterPartsLoaded);
    EXPECT_FALSE(g.log->Parts()->AllPartsLoaded);
}

TEST(DBManager, PartHeadersAndLogPeriod)
{
    TLogLayout s;
    s.parts = 3;
    s.finished = false;
    s.step = 2.5;
    TLogFixture f(s);
    {
        TSqlDb db(QDir(f.built.dir).filePath(LogDbName));
        // This row repeats part 1 under id 9 with another start; the row with id 2 is the one that
        // must stay.
        db.Exec("insert into log_files (id,part_number,start_date,end_date) values(9,1,'2000-01-01 00:00:00.000','NULL')");
    }
    TPartHeaders headers;
    TDBManager::ListPartHeaders(f.built.dir, &headers);
    ASSERT_EQ(headers.Count(), 3);  // the second row of part 1 is dropped
    EXPECT_EQ(headers.Find(1)->ID(), 2);
    EXPECT_EQ(headers.Find(2)->EndDate(), 0);  // "NULL": no end
    EXPECT_GT(headers.Find(0)->EndDate(), 0);
    // A folder without a log database leaves the list as it was rather than emptying it.
    TDBManager::ListPartHeaders(f.tmp.file("nowhere"), &headers);
    EXPECT_EQ(headers.Count(), 3);

    // The estimate is stored in the last group settings entry, so one has to exist before the
    // call. The 2.5 s step of the samples is what comes back.
    f.log->GroupSettings()->FindOrCreate(T0());
    TDBManager(f.tmp.path(), f.log).EstimateLogPeriod();
    EXPECT_EQ(f.log->GroupSettings()->Last()->LogPeriod(), 2.5);

    // Three kinds of result to keep apart: the highest id, 0 for an empty table and -1 for a
    // missing file.
    EXPECT_EQ(TDBManager::GetLastId(QDir(f.built.dir).filePath("part2.db"), "samples"), 30);
    EXPECT_EQ(TDBManager::GetLastId(f.dev->MainLogDb(), "event_log"), 0);
    EXPECT_EQ(TDBManager::GetLastId(f.tmp.file("missing.db"), "samples"), -1);
}

TEST(DBManager, LogNamesByWhich)
{
    TTestDir tmp;
    TDeviceFolderBuilder dev(tmp.path(), "123456789");
    QList<TLogLayout> layouts;
    // Group 1 gets the logs of 1, 2 and 3 May, group 2 the log of 4 May. The newest of their
    // groups are those of 3 and 4 May, and only the log of 3 May is unfinished.
    for (int i = 0; i < 4; ++i) {
        TLogLayout s;
        s.rowOnly = true;
        s.group = i < 3 ? 1 : 2;
        s.start = EncodeDateTime(2012, 5, 1 + i, 0, 0, 0, 0);
        s.finished = i != 2;  // the newest log of group 1 runs
        layouts << s;
    }
    const QList<TBuiltLog> b = dev.AddLogs(layouts);
    struct Case { int which; int count; };
    // A log is taken if one of the given flags fits it, so newest plus older gives 2 + 2 = 4, and
    // lnAll with another flag still gives 4.
    const Case cases[] = {{lnAll, 4}, {lnAll | lnUnfinished, 4}, {lnUnfinished | lnFinished, 4}, {lnUnfinished, 1},
                          {lnFinished, 3}, {lnNewestOfGroup, 2}, {lnOlder, 2}, {lnNewestOfGroup | lnOlder, 4}};
    for (const Case& c : cases) {
        // The list is replaced, not extended: with stale left in it the counts would be one too
        // high.
        QStringList names{"stale"};
        EXPECT_EQ(TDBManager::GetLogNames(dev.DeviceDir(), names, c.which), 0);
        EXPECT_EQ(names.size(), c.count) << c.which;
        QStringList sorted = names;
        sorted.sort(Qt::CaseInsensitive);
        EXPECT_EQ(names, sorted);
    }
    QStringList names;
    TDBManager::GetLogNames(dev.DeviceDir(), names, lnUnfinished);
    EXPECT_EQ(names, QStringList{b[2].name});
    EXPECT_EQ(TDBManager::GetLogNames(tmp.file("nodevice"), names, lnAll), 1);
}

TEST(DBManager, LogRowsDescriptionsAndAddedRows)
{
    TLogFixture f(TLogLayout{});
    TDBManager m(f.tmp.path(), f.log);
    // The description needs a descr column, which is added here. The connection is a temporary and
    // closes at the end of this statement.
    AddLogDescrColumn(*std::make_unique<TSqlDb>(f.dev->MainLogDb()));
    EXPECT_EQ(m.SaveLogDescription(), -1);  // nothing to write
    f.log->SetLogDesc("It's \"hot\"");
    EXPECT_EQ(m.SaveLogDescription(), 0);
    EXPECT_EQ(f.log->LogDescBuffered(), "It's \"hot\"");
    {
        TSqlDb db(f.dev->MainLogDb(), TSqlDb::ReadOnly);
        EXPECT_EQ(db.Scalar("select descr from logs").toString(), "It's \"hot\"");
    }

    // names go in as values: quotes of either kind stay data
    const QStringList names{"g7_2013_01_02_03_04_05", f.built.name, "g3_2013_01_02_03_04_05\",\"x\",\"y\");--",
                            "g4_2013_01_02_03_04_05'"};
    // Of the four names, the one already in the table is skipped and three are added, so the count
    // below is 1 + 3 = 4.
    EXPECT_EQ(m.AddLogRows(f.dev->DeviceDir(), &names), 0);
    EXPECT_EQ(m.AddLogRows(f.dev->DeviceDir(), nullptr), -1);
    EXPECT_EQ(m.AddLogRows(f.tmp.file("nodevice"), &names), 1);
    TSqlDb db(f.dev->MainLogDb(), TSqlDb::ReadOnly);
    EXPECT_EQ(db.Scalar("select count(*) from logs").toInt(), 4);
    // Group and start time come from the name itself: g7 gives 7 and the rest 2013-01-02 03:04:05.
    // The end is the text NULL; a real SQL null would turn the whole || expression into null.
    EXPECT_EQ(db.Scalar("select group_num||' '||start_date||' '||end_date from logs where "
                        "log_name='g7_2013_01_02_03_04_05'").toString(),
              "7 2013-01-02 03:04:05.000 NULL");
    EXPECT_EQ(db.Scalar("select count(*) from logs where log_name like 'g3_%--'").toInt(), 1);

    EXPECT_EQ(m.DeleteLogRow(f.dev->DeviceDir(), "g7_2013_01_02_03_04_05"), 0);
    EXPECT_EQ(db.Scalar("select count(*) from logs").toInt(), 3);
    EXPECT_EQ(m.DeleteLogRow(f.tmp.file("nodevice"), "x"), 1);
}

TEST(DBManager, MergeDeviceInfoAndLogList)
{
    TTestDir tmp;
    TDeviceFolderBuilder local(tmp.path(), "123456789");
    TDeviceFolderBuilder source(tmp.file("src"), "123456789");
    local.AddPowerEvent(T0(), "Dev started");
    // The same event in both folders must end up once: one shared plus one new gives the 2 rows
    // expected.
    source.AddPowerEvent(T0(), "Dev started");
    source.AddPowerEvent(T0() + 0.5, "Dev shutting down");
    source.SetProperty("eth_ip", "10.0.0.99");
    TDBManager m(tmp.path());
    EXPECT_EQ(m.MergeDeviceInfo(source.DeviceDir(), local.DeviceDir()), 0);
    {
        TSqlDb db(local.MainLogDb(), TSqlDb::ReadOnly);
        EXPECT_EQ(db.Scalar("select count(*) from event_log").toInt(), 2);
        EXPECT_EQ(db.Scalar("select property_value from const_dev_info where property_name='eth_ip'").toString(),
                  "10.0.0.99");
    }

    // into an empty list: the first row gets id 0; the source list as delivered has no descr
    QList<TLogLayout> layouts;
    for (int i = 0; i < 3; ++i) {
        TLogLayout s;
        s.rowOnly = true;
        s.start = EncodeDateTime(2012, 6, 1 + i, 0, 0, 0, 0);
        layouts << s;
    }
    const QList<TBuiltLog> b = source.AddLogs(layouts);
    EXPECT_EQ(m.MergeLogList(source.DeviceDir(), local.DeviceDir()), 0);
    {
        TSqlDb db(local.MainLogDb(), TSqlDb::ReadOnly);
        EXPECT_EQ(db.Scalar("select min(id) from logs").toInt(), 0);
        EXPECT_EQ(db.Scalar("select max(id) from logs").toInt(), 2);
        EXPECT_EQ(db.Scalar(QString("select id from logs where log_name='%1'").arg(b[0].name)).toInt(), 0);
    }
    // a known name is updated in place, a new one appended after the highest id
    {
        TSqlDb db(source.MainLogDb());
        db.Exec(QString("update logs set group_num=5 where log_name='%1'").arg(b[1].name));
    }
    TLogLayout more;
    more.rowOnly = true;
    more.start = EncodeDateTime(2012, 7, 1, 0, 0, 0, 0);
    source.AddLog(more);
    EXPECT_EQ(m.MergeLogList(source.DeviceDir(), local.DeviceDir()), 0);
    TSqlDb db(local.MainLogDb(), TSqlDb::ReadOnly);
    EXPECT_EQ(db.Scalar("select count(*) from logs").toInt(), 4);
    EXPECT_EQ(db.Scalar(QString("select group_num from logs where log_name='%1'").arg(b[1].name)).toInt(), 5);
    // The changed row keeps its id 1, so the merge updated it rather than deleting and adding it.
    EXPECT_EQ(db.Scalar(QString("select id from logs where log_name='%1'").arg(b[1].name)).toInt(), 1);
    EXPECT_EQ(db.Scalar("select max(id) from logs").toInt(), 3);
    EXPECT_EQ(m.MergeLogList(tmp.file("none"), local.DeviceDir()), 1);
}

TEST(DBManager, PowerEvents)
{
    TTestDir tmp;
    TDeviceFolderBuilder dev(tmp.path(), "123456789");
    const TDateTime day = EncodeDate(2012, 5, 17);
    auto at = [&](int h, int m) { return day + EncodeTime(h, m, 0, 0); };
    dev.AddPowerEvent(at(8, 0), "Dev shutting down");  // before the range
    dev.AddPowerEvent(at(10, 0), "Dev started");
    dev.AddPowerEvent(at(10, 31), "Iccgui started");
    dev.AddEvent(at(10, 40), 2, "Dev shutting down");  // not a power event code
    dev.AddPowerEvent(at(11, 0), "DEV STARTED");
    dev.AddPowerEvent(at(11, 5), "Something else");
    dev.AddPowerEvent(at(12, 0), "Dev shutting down");
    dev.AddPowerEvent(at(13, 0), "Dev started");  // the last row: no event
    // The entry put in beforehand must be gone afterwards, or the size would be 3.
    TDevPowerEvents events{{1, 1}};
    EXPECT_EQ(TDBManager(tmp.path()).ReadPowerEvents(events, at(9, 0), at(14, 0), dev.DeviceDir()), 0);
    ASSERT_EQ(events.size(), 2);
    // The start is reported at 10:30, which is neither the time of the Dev started row at 10:00
    // nor that of the Iccgui row at 10:31. The shutdown keeps the time of its own row.
    EXPECT_EQ(TimeStampText(events[0].time), "2012-05-17 10:30:00.000");
    EXPECT_EQ(events[0].kind, 1);
    EXPECT_EQ(TimeStampText(events[1].time), "2012-05-17 12:00:00.000");
    EXPECT_EQ(events[1].kind, 2);
}

TEST(DBManager, RegistrationInMainDb)
{
    TTestDir tmp;
    TDeviceFolderBuilder a(tmp.path(), "123456789");
    {
        TSqlDb db(a.MainLogDb());
        // Without this property the registration has to fall back on port 80.
        db.Exec("delete from const_dev_info where property_name='eth_port'");
    }
    TDBManager m(tmp.path());
    EXPECT_EQ(m.GetActiveDeviceCount(), 0);  // no main.db yet
    // Without main.db the list is left alone. Once the file exists the call replaces it, and keep
    // is gone in the later check.
    QStringList serials{"keep"};
    m.GetActiveSerials(serials);
    EXPECT_EQ(serials, QStringList{"keep"});

    EXPECT_EQ(m.RegisterDeviceDir(a.DeviceDir()), 0);
    TSqlDb db(tmp.file("main.db"), TSqlDb::ReadOnly);
    auto row = [&](const QString& sql) { return db.Scalar(sql); };
    EXPECT_EQ(row("select NetPort from Devices").toInt(), 80);
    EXPECT_EQ(row("select Name from Devices").toString(), "Device 123456789");
    EXPECT_EQ(row("select NetIP from Devices").toString(), "192.168.1.10");

    a.SetProperty("eth_ip", "10.2.2.2");
    a.SetProperty("eth_port", "8081");
    {
        TSqlDb w(tmp.file("main.db"));
        w.Exec("update Devices set Name='Mine'");
    }
    {
        TSqlDb w(tmp.file("main.db"));
        w.Exec("update Devices set NetIP='127.0.0.1', NetPort=8080");
    }
    // Known serial: the row stays as the user set it (an export's own address is not the one
    // this computer reaches the recorder by).
    EXPECT_EQ(m.RegisterDeviceDir(a.DeviceDir()), 0);
    EXPECT_EQ(row("select count(*) from Devices").toInt(), 1);
    EXPECT_EQ(row("select NetIP||':'||NetPort||' '||Name from Devices").toString(), "127.0.0.1:8080 Mine");

    TDevice dev("", nullptr);
    // Only the DevID is filled in, so it is what picks the row to mark.
    dev.SetDevID(row("select DevID from Devices").toInt());
    m.MarkDeviceDeleted(&dev);
    EXPECT_EQ(row("select Active from Devices").toInt(), 0);
    EXPECT_FALSE(row("select DelTime from Devices").toString().isEmpty());
    EXPECT_EQ(m.GetActiveDeviceCount(), 0);
    EXPECT_EQ(m.RegisterDeviceDir(a.DeviceDir()), 0);  // registered again: a new row
    EXPECT_EQ(row("select count(*) from Devices").toInt(), 2);

    // A short serial number is registered and counted, yet left out of the list of serials, so the
    // count is 2 while the list has one name.
    TDeviceFolderBuilder shortSerial(tmp.path(), "1234");
    EXPECT_EQ(m.RegisterDeviceDir(shortSerial.DeviceDir()), 0);
    m.GetActiveSerials(serials);
    EXPECT_EQ(serials, QStringList{"123456789"});  // only 9-character serial numbers
    EXPECT_EQ(m.GetActiveDeviceCount(), 2);

    // a serial number that cannot name a folder is not registered
    TDeviceFolderBuilder odd(tmp.path(), "odd");
    // The builder was given odd, yet this property decides, so the result is -1.
    odd.SetProperty("serial_no", "../../x");
    EXPECT_EQ(m.RegisterDeviceDir(odd.DeviceDir()), -1);
    EXPECT_EQ(m.RegisterDeviceDir(tmp.file("nothing")), 1);
    EXPECT_EQ(m.GetActiveDeviceCount(), 2);
}

TEST(DBManager, CountBufferedLogs)
{
    TTestDir tmp;
    for (const char* serial : {"111111111", "222222222"}) {
        TDeviceFolderBuilder dev(tmp.path(), serial);
        QList<TLogLayout> layouts;
        // Two groups with four logs each, dated 1 to 4 May, give 8 logs a device and 16 in all.
        for (int g = 0; g < 2; ++g)
            for (int i = 0; i < 4; ++i) {
                TLogLayout s;
                s.group = g;
                s.start = EncodeDateTime(2012, 5, 1 + i, 0, 0, 0, 0);
                s.rowOnly = true;
                layouts << s;
            }
        dev.AddLogs(layouts);
        dev.Register();
    }
    TDBManager m(tmp.path());
    EXPECT_EQ(m.CountBufferedLogs(3, false), 12);  // 2 devices x 2 groups x 3
    EXPECT_EQ(m.CountBufferedLogs(10, false), 16);
    {
        // the user unchecked the newest log of group 0 on the first device
        TDevices devices(tmp.path());
        TDevice* d = devices.FindOrCreate("111111111");
        d->SetChecked(true);  // saving the log saves its device row as well
        TGroupLog* l = d->Groups()->FindOrCreate(0)->Logs()->FindOrCreate(FixtureLogName(0, EncodeDateTime(2012, 5, 4, 0, 0, 0, 0)));
        l->SetChecked(false);
        TMainDBManager(tmp.path()).SaveLog(l);
    }
    // The three newest are picked first and the unchecked one is dropped from them afterwards, 12
    // - 1 = 11. If unchecked logs were left out beforehand, the log of 1 May would move up and the
    // count would stay 12.
    EXPECT_EQ(m.CountBufferedLogs(3, true), 11);
    EXPECT_EQ(m.CountBufferedLogs(3, false), 12);
}
