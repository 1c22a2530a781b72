/*
 * Builds a log of two parts with TDeviceFolderBuilder and compares both the TBuiltLog it returns
 * and the databases it wrote with values worked out from the layout.
 */
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "storage/LogDbSchema.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <gtest/gtest.h>

// The built folder must read back through samples_view exactly as the readers expect.
TEST(DeviceFolderBuilder, PartsViewAndLogRows)
{
    TTestDir tmp;
    TDeviceFolderBuilder dev(tmp.path(), "123456789");
    TLogLayout layout;
    layout.group = 3;
    layout.parts = 2;
    layout.samplesPerPart = 5;
    layout.step = 2.0;
    layout.partGap = 60.0;
    // Ids count from 1 across both parts, five to each, so id 5 is the last sample of part 0.
    layout.untimedIds = {5};
    layout.nullValueIds = {2};
    layout.finished = false;
    const TBuiltLog log = dev.AddLog(layout);
    EXPECT_EQ(log.name, "g3_2012_05_17_10_20_30");
    EXPECT_EQ(log.lastId, 10);
    EXPECT_EQ(log.partLastId.value(0), 5);
    EXPECT_EQ(FixtureTimeText(log.partEnd[0]), "2012-05-17 10:20:36.000");  // id 5 untimed: id 4 ends the part
    EXPECT_EQ(FixtureTimeText(log.partStart[1]), "2012-05-17 10:21:40.000");  // 5 steps of 2 s + 60 s gap

    TSqlDb part(QDir(log.dir).filePath(PartDbName(0)), TSqlDb::ReadOnly);
    auto q = part.Query("select id,sample_time,ch0,ch1 from samples_view order by id");
    QList<QVariant> times, ch1;
    while (q.Next()) {
        // Columns count from 0, so 1 is sample_time and 3 is ch1. The lists do too: times[4]
        // belongs to id 5 and ch1[1] to id 2.
        times << q.Value(1);
        ch1 << q.Value(3);
    }
    ASSERT_EQ(times.size(), 5);
    EXPECT_TRUE(times[4].isNull());
    EXPECT_TRUE(ch1[1].isNull());
    EXPECT_DOUBLE_EQ(ch1[2].toDouble(), SampleValue(3, 1));

    TSqlDb main(dev.MainLogDb(), TSqlDb::ReadOnly);
    // An unfinished log has the text NULL as its end, here and in the row of its last part; a real
    // null would read back as an empty string.
    EXPECT_EQ(main.Scalar("select end_date from logs where log_name='g3_2012_05_17_10_20_30'").toString(), "NULL");
    TSqlDb ldb(QDir(log.dir).filePath(LogDbName), TSqlDb::ReadOnly);
    EXPECT_EQ(ldb.Scalar("select count(*) from log_files").toInt(), 2);
    EXPECT_EQ(ldb.Scalar("select end_date from log_files where part_number=1").toString(), "NULL");
    EXPECT_EQ(ldb.Scalar("select count(*) from chan_conf").toInt(), 2);
}
