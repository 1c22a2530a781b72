/*
 * Writes parts of the device model into main.db through TMainDBManager and checks the rows, either
 * over a separate TSqlDb connection or by loading them into fresh objects. Rows are found by
 * serial number, group number, log name and channel number, and saving a child also creates the
 * rows of its parents. A device is updated if it has an active row and inserted otherwise, and the
 * insert leaves Checked at its default. Applet rows stand apart from this tree and are keyed by ID
 * alone.
 */
#include "config/DevConfLst.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include <gtest/gtest.h>

namespace {

// A small model tree: device > group 2 > log > channel 4.
struct TTree {
    // The rows go to the folder given to TMainDBManager, so this path is only a constructor
    // argument.
    TDevices devices{"/unused"};
    TDevice* dev;
    TGroup* group;
    TGroupLog* log;
    TChannel* channel;
    explicit TTree(const QString& serial, const QString& logName = "g2_2012_05_17_10_20_30")
    {
        dev = devices.FindOrCreate(serial);
        dev->SetChecked(true);
        dev->SetName("Dev");
        group = dev->Groups()->FindOrCreate(2);
        log = group->Logs()->FindOrCreate(logName);
        channel = log->Channels()->FindOrCreate(4);
    }
};

}  // namespace

TEST(ConfigRows, SavingAChannelCreatesItsParentsInOrder)
{
    TTestDir tmp;
    TTree t("12'3456'7");  // quotes in keys are data, not statement text
    t.channel->SetName("Temp");
    t.channel->SetChartColor(0x00FF00);
    t.channel->SetChartManualRange(true);
    t.log->SetLogDesc("Week 1");
    {
        TMainDBManager rows(tmp.path());
        rows.SaveChannel(t.channel);
        rows.SaveChannel(t.channel);  // saved again: rows replaced, not added
        TChannel orphan;
        rows.SaveChannel(&orphan);  // no log: nothing
    }
    TSqlDb db(tmp.file("main.db"), TSqlDb::ReadOnly);
    // After two saves each table holds one row, so neither the channel nor a parent was added
    // twice.
    EXPECT_EQ(db.Scalar("select count(*) from Devices").toInt(), 1);
    EXPECT_EQ(db.Scalar("select count(*) from Groups").toInt(), 1);
    EXPECT_EQ(db.Scalar("select count(*) from Logs").toInt(), 1);
    EXPECT_EQ(db.Scalar("select count(*) from Channels").toInt(), 1);
    // The join follows LogID, GroupID and DevID upwards, so it gives a row only if each child was
    // stored with the id of its own parent.
    EXPECT_EQ(db.Scalar("select c.Name||'/'||l.LogDesc||'/'||g.Num||'/'||d.SerialNo from Channels c, Logs l, Groups g, "
                        "Devices d where c.LogID=l.LogID and l.GroupID=g.GroupID and g.DevID=d.DevID")
                  .toString(),
              "Temp/Week 1/2/12'3456'7");
    EXPECT_EQ(db.Scalar("select ChartColor from Channels").toInt(), 0x00FF00);
    EXPECT_EQ(db.Scalar("select MBID from Devices").toString(), "$00");

    // and read back onto a fresh tree
    TTree u("12'3456'7");
    TMainDBManager rows(tmp.path());
    // The fresh tree holds only the keys; each Load call fills its own object from the row they
    // lead to.
    EXPECT_TRUE(rows.LoadChannel(u.channel));
    EXPECT_TRUE(rows.LoadLog(u.log));
    EXPECT_TRUE(rows.LoadGroup(u.group));
    EXPECT_EQ(u.channel->Name(), "Temp");
    EXPECT_TRUE(u.channel->ChartManualRange());
    EXPECT_EQ(u.log->LogDesc(), "Week 1");
    TTree other("999999999");
    EXPECT_FALSE(rows.LoadChannel(other.channel));
}

TEST(ConfigRows, SaveDeviceUpdatesOrInserts)
{
    TTestDir tmp;
    TTree t("111111111");
    t.dev->SetNetIP("10.0.0.1");
    t.dev->SetNetAutoLDL(true);
    TMainDBManager rows(tmp.path());
    rows.SaveDevice(t.dev);  // no row: inserted, Checked and Active by default
    rows.SaveDevice(t.dev);  // now updated
    TSqlDb db(tmp.file("main.db"), TSqlDb::ReadOnly);
    EXPECT_EQ(db.Scalar("select count(*) from Devices").toInt(), 1);
    EXPECT_EQ(db.Scalar("select NetIP||' '||NetAutoLDL||' '||Checked||' '||Active from Devices").toString(),
              "10.0.0.1 1 1 1");

    // a provisional serial number replaced by the real one keeps its row
    t.dev->SetSerialNo("222222222");
    // The second argument is the serial number the row is still stored under. A search for
    // 222222222 would find nothing and insert a second row, and the count would be 2.
    rows.SaveDevice(t.dev, "111111111");
    EXPECT_EQ(db.Scalar("select count(*)||' '||max(SerialNo) from Devices").toString(), "1 222222222");

    // a removed device saved again gets a new row
    {
        TSqlDb w(tmp.file("main.db"));
        // Active=0 marks the row as removed. SaveDevice passes over such a row, so the next save
        // inserts instead of updating.
        w.Exec("update Devices set Active=0");
    }
    t.dev->SetChecked(false);
    rows.SaveDevice(t.dev);
    EXPECT_EQ(db.Scalar("select count(*) from Devices where Active=1").toInt(), 1);
    EXPECT_EQ(db.Scalar("select Checked from Devices where Active=1").toInt(), 1);  // inserted: default

    TDevice loaded("", nullptr);
    loaded.SetSerialNo("222222222");
    // Two rows now share this serial number. The load takes the active one, whose Checked is 1 and
    // whose DevID ends up in the object.
    EXPECT_TRUE(rows.LoadDevice(&loaded));
    EXPECT_EQ(loaded.NetIP(), "10.0.0.1");
    EXPECT_EQ(loaded.DevID(), db.Scalar("select DevID from Devices where Active=1").toInt());
    EXPECT_TRUE(loaded.Checked());
}

TEST(ConfigRows, DuplicateSerialRowsUseTheHighestDevID)
{
    TTestDir tmp;
    TDeviceFolderBuilder dev(tmp.path(), "123456789");
    dev.Register();
    // Both rows carry the same serial number, and Register returns the DevID of the new one, the
    // higher of the two.
    const int second = dev.Register();
    TTree t("123456789");
    t.group->SetName("G");
    {
        TMainDBManager rows(tmp.path());
        rows.SaveGroup(t.group);
    }
    TSqlDb db(tmp.file("main.db"), TSqlDb::ReadOnly);
    EXPECT_EQ(db.Scalar("select DevID from Groups").toInt(), second);
}

TEST(ConfigRows, UncheckedLogNamesOfCheckedActiveDevices)
{
    TTestDir tmp;
    TTree a("111111111", "g2_2012_05_17_10_20_30");
    // This log stays checked, so it must be missing from the result although its device qualifies.
    TGroupLog* b = a.group->Logs()->FindOrCreate("g2_2012_05_18_10_20_30");
    TTree other("222222222");
    a.log->SetChecked(false);
    other.log->SetChecked(false);
    other.dev->SetChecked(false);
    TMainDBManager rows(tmp.path());
    rows.SaveLog(a.log);
    rows.SaveLog(b);
    // Saving a log also inserts the row of its device, so SaveDevice finds one to update.
    rows.SaveLog(other.log);
    rows.SaveDevice(other.dev);  // the insert leaves Checked at its default; the update writes it
    EXPECT_EQ(rows.GetUncheckedLogNames("111111111"), QStringList{"g2_2012_05_17_10_20_30"});
    EXPECT_TRUE(rows.GetUncheckedLogNames("222222222").isEmpty());  // the device is unchecked
}

TEST(ConfigRows, Applets)
{
    TTestDir tmp;
    TMainDBManager rows(tmp.path());
    // The ID decides between adding and replacing: ID 2 is saved twice and leaves one row. The
    // list comes back in ID order, 1 before 2, although 2 was saved first.
    rows.SaveApplet({2, "Two", "http://b/"});
    rows.SaveApplet({1, "One", "http://a/?x='1'"});
    rows.SaveApplet({2, "Two again", "http://b2/"});
    auto list = rows.LoadApplets();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].URL, "http://a/?x='1'");
    EXPECT_EQ(list[1].Name, "Two again");
    rows.DeleteApplet(1);
    list = rows.LoadApplets();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].ID, 2);
}
