/*
 * Opens the TDM connections on a folder without databases, then with a main.db and a device
 * folder, and checks which of them throw, create a file or start empty.
 */
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "storage/DataModule.h"
#include "storage/SqlDb.h"
#include <QFileInfo>
#include <gtest/gtest.h>

// The device and log connections must find their files; only main.db is created on demand.
TEST(DataModule, ConnectionsOpenOnlyWhatTheyMay)
{
    TTestDir tmp;
    TDM dm;
    EXPECT_THROW(dm.OpenDevMain(tmp.path()), ESqlError);
    EXPECT_THROW(dm.OpenDevLogConf(tmp.path()), ESqlError);
    EXPECT_FALSE(QFileInfo::exists(tmp.file("main_log.db")));
    EXPECT_FALSE(QFileInfo::exists(tmp.file("log.db")));
    // The failed open above leaves the connection pointer null.
    EXPECT_EQ(dm.dbDevMain(), nullptr);

    dm.OpenMain(tmp.path()).Exec("create table t(x)");
    EXPECT_TRUE(QFileInfo::exists(tmp.file("main.db")));
    TDeviceFolderBuilder dev(tmp.path(), "123456789");
    // The builder has made the device's database, so the call that threw before now succeeds.
    EXPECT_EQ(dm.OpenDevMain(dev.DeviceDir()).Scalar("select count(*) from logs").toInt(), 0);

    dm.Meas().Exec("create table samples_buff(id)");
    EXPECT_TRUE(dm.Meas().TableExists("samples_buff"));
    EXPECT_FALSE(dm.ResetMeas().TableExists("samples_buff"));  // a fresh in-memory database
}
